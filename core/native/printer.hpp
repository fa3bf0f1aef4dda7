// Tokens to text, as the compiler's token library prints them.
#ifndef TOOLGATE_NATIVE_PRINTER_HPP
#define TOOLGATE_NATIVE_PRINTER_HPP

#include <string>

#include "model.hpp"

namespace toolgate::native {

// `marked`: show invisible groups as «...».
std::string print(const Stream& stream, bool marked);

}  // namespace toolgate::native

#endif
