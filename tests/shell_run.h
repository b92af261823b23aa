/* shell_run.h: running a program of the build through the shell, as the
 * end-to-end tests of kelmhost do, with its standard output and error
 * caught in files (POSIX builds only). */
#ifndef SHELL_RUN_H
#define SHELL_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace shell_run {

struct RunResult {
    int status = -1; /* exit code, or -1 for a signal */
    std::string out, err;
};

/* The whole file, "" when it cannot be read. */
inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* s quoted for the shell (s holds no quote). */
inline std::string quote(const std::string &s) { return "'" + s + "'"; }

/* Runs the command line cmd, its output and errors into stdout.txt and
 * stderr.txt of folder dir (which must exist). */
inline RunResult run(const std::string &dir, const std::string &cmd)
{
    std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    int raw = std::system((cmd + " >" + quote(out) + " 2>" + quote(err)).c_str());
    RunResult r;
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

} // namespace shell_run

#endif
