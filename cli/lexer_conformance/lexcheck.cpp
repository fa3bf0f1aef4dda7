// Compares the native lexer with the compiler's tokenizer, file by file.
//
//     toolgate_lexcheck LIST DUMP DIAGNOSTICS DRIVER
//
// LIST names the files, one a line; DUMP is what toolgate_lexdump wrote for
// them; DIAGNOSTICS is the compiler's standard error for DRIVER, the source
// whose line N+1 ran `dump!(N)`, so that an error reported at that line is an
// error about file N. A file counts as accepted by the compiler when it was
// tokenized with no error. For each accepted file the native lexer must give
// the same dump; rejected files are counted, never compared. Prints the counts
// and, for each disagreement, the first differing token; exits 1 on any.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lexed.hpp"
#include "source.hpp"
#include "unicode.hpp"

namespace {

using toolgate::cli::LexedFile;
using toolgate::cli::LexError;
using toolgate::cli::read_file;
using toolgate::cli::SourceFile;

// A final newline adds no empty last line, while blank lines in the middle are kept, so an index
// into the result is the file's line number less one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The compiler's verdict on each file: its dump lines, or why it refused.
struct CompilerView {
    std::map<std::size_t, std::string> dumps;
    std::map<std::size_t, std::string> rejected;
};

// Walks records instead of lines: after an `@file` header it jumps past the matching `@end`, so
// text inside a dump is not taken for a header. Other lines between records are skipped.
CompilerView read_dump(const std::string& dump_text) {
    CompilerView view;
    std::size_t pos = 0;
    while (pos < dump_text.size()) {
        std::size_t eol = dump_text.find('\n', pos);
        std::string line = dump_text.substr(pos, eol - pos);
        pos = eol == std::string::npos ? dump_text.size() : eol + 1;
        if (line.compare(0, 8, "@reject ") == 0) {
            // For `@reject 12 bad token`, the index is `12` and everything after the next space is
            // the reason.
            std::size_t space = line.find(' ', 8);
            view.rejected[std::stoul(line.substr(8, space - 8))] = line.substr(space + 1);
        } else if (line.compare(0, 6, "@file ") == 0) {
            std::size_t end = dump_text.find("\n@end\n", pos - 1);
            std::size_t index = std::stoul(line.substr(6));
            view.dumps[index] = dump_text.substr(pos, end + 1 - pos);
            pos = end + 6;
        }
    }
    return view;
}

// Files the compiler reported an error about: `--> DRIVER:LINE:` under an
// `error` headline.
std::map<std::size_t, std::string> read_diagnostics(const std::string& text, const std::string& driver) {
    std::map<std::size_t, std::string> errors;
    std::string headline;
    std::string marker = "--> " + driver + ":";
    for (const std::string& line : lines_of(text)) {
        // A warning replaces the headline as well, or its location would be charged to the error
        // before it.
        if (line.compare(0, 5, "error") == 0 || line.compare(0, 7, "warning") == 0) {
            headline = line;
            continue;
        }
        std::size_t at = line.find(marker);
        if (at == std::string::npos || headline.compare(0, 5, "error") != 0) continue;
        std::size_t number = std::stoul(line.substr(at + marker.size()));
        if (number >= 1) errors.emplace(number - 1, headline);
        // Forgetting the headline makes one diagnostic count once: later arrows in it, such as
        // those of its notes, are passed over until a new headline comes.
        headline.clear();
    }
    return errors;
}

// Keeps a token on one line of the dump. The backslash is doubled so that a real newline and a
// written `\n` stay different.
void escape_into(std::string_view text, std::string& out) {
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
}

// The native tokens in the dump format; `spans` gets the span of the token
// on each line (a group's for its closing line).
void dump_native(const toolgate::TokenStream& stream, std::string& out, std::vector<toolgate::Span>& spans) {
    using namespace toolgate;
    StreamIter it = stream.clone().into_iter();
    while (Option<TokenTree> tree = it.next()) {
        spans.push_back(tree->span());
        if (const Group* g = tree->group()) {
            // Both tables are indexed by the delimiter's numeric value, so their order must follow
            // that enum.
            static const char* const kOpen[] = {"(", "{", "[", "«"};
            static const char* const kClose[] = {")", "}", "]", "»"};
            int d = static_cast<int>(g->delimiter());
            out += kOpen[d];
            out += '\n';
            dump_native(g->stream(), out, spans);
            out += kClose[d];
            out += '\n';
            spans.push_back(tree->span());
        } else if (const Ident* i = tree->ident()) {
            out += "I ";
            out.append(i->text().data(), i->text().size());
            out += '\n';
        } else if (const Punct* p = tree->punct()) {
            out += "P ";
            toolgate::native::unicode::encode(p->as_char(), &out);
            out += p->spacing() == Spacing::Joint ? " J\n" : " A\n";
        } else {
            out += "L ";
            Str text = tree->literal()->text();
            // Literals can span lines; unescaped, one would take several dump lines and shift
            // every later index away from its span.
            escape_into(std::string_view(text.data(), text.size()), out);
            out += '\n';
        }
    }
}

// The kinds also index `counts` in `main`, so a new one needs a larger array there and a place in
// the sums. `Agree` is the default, which `check` returns untouched when the dumps are equal.
struct Verdict {
    enum Kind { Agree, Differ, NativeRejects, BothReject, OnlyCompilerRejects, Unreached } kind = Agree;
    std::string detail;
};

// A null `compiler_dump` means that the compiler rejected the file; then only whether the native
// lexer accepts it matters. Runs on several threads at once, so the host and all results are local
// to the call.
Verdict check(const std::string& path, const std::string* compiler_dump) {
    Verdict v;
    std::string text;
    if (!read_file(path, text)) {
        // An unreadable file counts as a native refusal, which fails the run only if the compiler
        // accepted it.
        v.kind = compiler_dump ? Verdict::NativeRejects : Verdict::BothReject;
        v.detail = "cannot read";
        return v;
    }
    toolgate::native::Host host;
    LexError error;
    std::optional<LexedFile> lexed = LexedFile::lex(host, text, error);
    if (!compiler_dump) {
        v.kind = lexed ? Verdict::OnlyCompilerRejects : Verdict::BothReject;
        return v;
    }
    SourceFile source(path, text);
    if (!lexed) {
        toolgate::cli::Position at = source.position(error.offset);
        v.kind = Verdict::NativeRejects;
        v.detail = path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                   ": native lexer: " + error.message;
        return v;
    }
    std::string native;
    std::vector<toolgate::Span> spans;
    dump_native(lexed->tokens(), native, spans);
    if (native == *compiler_dump) return v;

    std::vector<std::string> ours = lines_of(native), theirs = lines_of(*compiler_dump);
    std::size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    v.kind = Verdict::Differ;
    std::string where = path;
    // When the native dump ends first, no span exists at `i`, and the message names the path
    // alone.
    if (i < spans.size())
        if (auto range = lexed->range(spans[i])) {
            toolgate::cli::Position at = source.position(range->begin);
            where += ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
        }
    v.detail = where + ": token " + std::to_string(i) + ": compiler `" +
               (i < theirs.size() ? theirs[i] : std::string("<end>")) + "`, native `" +
               (i < ours.size() ? ours[i] : std::string("<end>")) + "`";
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: toolgate_lexcheck LIST DUMP DIAGNOSTICS DRIVER\n");
        // Status 2 marks a run that could not start, apart from 1 for a failed comparison.
        return 2;
    }
    std::string list_text, dump_text, diagnostics_text;
    if (!read_file(argv[1], list_text) || !read_file(argv[2], dump_text) || !read_file(argv[3], diagnostics_text)) {
        std::fprintf(stderr, "toolgate_lexcheck: cannot read the inputs\n");
        return 2;
    }
    std::vector<std::string> files = lines_of(list_text);
    CompilerView compiler = read_dump(dump_text);
    std::map<std::size_t, std::string> errors = read_diagnostics(diagnostics_text, argv[4]);
    // `emplace` leaves a reason from an `@reject` line in place when the diagnostics name the same
    // file.
    for (const auto& [index, headline] : errors) compiler.rejected.emplace(index, headline);

    // Sized before the threads start: each writes only the elements whose index it drew, so no
    // lock is needed.
    std::vector<Verdict> verdicts(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            // Looked up with `find` and `count`, as `operator[]` could insert into maps that the
            // other threads are reading.
            auto dump = compiler.dumps.find(i);
            if (dump == compiler.dumps.end() && !compiler.rejected.count(i)) {
                verdicts[i].kind = Verdict::Unreached;
                continue;
            }
            // A dump alone is not enough: a file that was dumped but also had an error reported is
            // treated as rejected.
            bool accepted = dump != compiler.dumps.end() && !compiler.rejected.count(i);
            verdicts[i] = check(files[i], accepted ? &dump->second : nullptr);
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because this thread works too: 8 hardware threads start 7 more. The count may
    // be reported as 0, which `max` raises to 1, leaving all the work to this thread.
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    std::size_t counts[6] = {0, 0, 0, 0, 0, 0};
    // Reporting after the joins, in list order, keeps the output independent of thread timing.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Verdict& v = verdicts[i];
        ++counts[v.kind];
        if (v.kind == Verdict::Differ || v.kind == Verdict::NativeRejects)
            std::printf("disagree: %s\n", v.detail.c_str());
        else if (v.kind == Verdict::Unreached)
            std::printf("not tokenized by the compiler run: %s\n", files[i].c_str());
        else if (v.kind == Verdict::OnlyCompilerRejects)
            std::printf("compiler rejects, native accepts: %s (%s)\n", files[i].c_str(),
                        compiler.rejected.count(i) ? compiler.rejected[i].c_str() : "no dump");
    }
    std::size_t accepted = counts[Verdict::Agree] + counts[Verdict::Differ] + counts[Verdict::NativeRejects];
    std::size_t rejected = counts[Verdict::BothReject] + counts[Verdict::OnlyCompilerRejects];
    std::printf(
        "lexer conformance: %zu files; compiler accepts %zu: %zu agree, %zu differ, %zu refused by the native "
        "lexer; compiler rejects %zu: native lexer also rejects %zu, accepts %zu; not reached %zu\n",
        files.size(), accepted, counts[Verdict::Agree], counts[Verdict::Differ], counts[Verdict::NativeRejects],
        rejected, counts[Verdict::BothReject], counts[Verdict::OnlyCompilerRejects], counts[Verdict::Unreached]);
    // Files that the compiler run never reached fail the check as well, since nothing was compared
    // for them. Files that only the compiler rejects are printed but do not affect the status.
    return counts[Verdict::Differ] + counts[Verdict::NativeRejects] + counts[Verdict::Unreached] == 0 ? 0 : 1;
}
