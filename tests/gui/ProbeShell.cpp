// A stand-in login shell for tests: writes how it was started (argv, working folder, the
// environment block in order) to "launch-report" in its working folder, then exits 0.
#include <fstream>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    std::ofstream out("launch-report");
    for (int i = 0; i < argc; ++i)
        out << "argv:" << argv[i] << '\n';
    char cwd[4096];
    out << "cwd:" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << '\n';
    for (char** e = environ; *e; ++e)
        out << *e << '\n';
    return out ? 0 : 1;
}
