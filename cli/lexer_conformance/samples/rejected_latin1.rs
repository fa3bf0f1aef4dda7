// Rejected by the compiler: not UTF-8 ÿ
