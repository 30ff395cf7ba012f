// A stand-in browser for the link tests: appends the address it is given to the file named first.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::FILE* log = std::fopen(argv[1], "ab");
    if (log == nullptr) {
        return 1;
    }
    std::fprintf(log, "%s\n", argv[2]);
    std::fclose(log);
    return 0;
}
