// fuzz_replay.cpp: the plain program that replays a fuzz target's corpus
// without libFuzzer, so that the native, sanitizer and Windows builds run
// every input that was kept (seeds and fixed crashers alike) as a test.
//
// Each argument is a file or a folder of files (read in name order); every
// file is handed to LLVMFuzzerTestOneInput once.  A fault in the reader
// crashes or traps the program, which fails the test.  Exit status 0 after
// the last input, 1 when an argument cannot be read or names no input.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool replay(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        fprintf(stderr, "fuzz_replay: cannot read %s\n", p.string().c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    /* An empty input gets a valid pointer, as libFuzzer gives it. */
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    size_t count = 0;
    bool ok = argc > 1;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto &e : std::filesystem::directory_iterator(arg, ec))
                if (e.is_regular_file(ec)) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            if (files.empty()) {
                fprintf(stderr, "fuzz_replay: %s holds no input\n", argv[i]);
                ok = false;
            }
        } else {
            files.push_back(arg);
        }
        for (const auto &f : files) {
            if (!replay(f)) ok = false;
            else count++;
        }
    }
    printf("fuzz_replay: %zu inputs replayed\n", count);
    return ok ? 0 : 1;
}
