// bench_children.h: what the benchmarks that measure peers and peak memory
// share (POSIX only, as they are): a file's size, a child program run with
// its output and wall time, the peak resident memory a process reports of
// itself, ezdxf's readfile and dxflib's read (bench/kit/dxflib_count) as
// children, and a plain line split of a file as the floor of every reader.
#ifndef BENCH_CHILDREN_H
#define BENCH_CHILDREN_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline double bench_file_mb(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (double)st.st_size / 1e6 : 0;
}

inline std::string bench_base_name(const std::string &p)
{
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// This process's peak resident memory in MB (VmHWM), 0 when unknown.
inline double bench_own_peak_mb(void)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "VmHWM:", 6)) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

// The "peak_kb N" line that the children print last, in MB.
inline double bench_reported_peak_mb(const std::string &out)
{
    size_t at = out.rfind("peak_kb ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 8) / 1024.0;
}

// Runs argv as a child; wall seconds and its standard output (the child
// reports its own peak memory there: a forked child's rusage would count
// the parent's pages too).  False when it cannot run or fails.
inline bool bench_run_child(const std::vector<std::string> &args, double *secs, std::string *out)
{
    int fd[2];
    if (pipe(fd) != 0) return false;
    std::fflush(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        close(fd[0]);
        close(fd[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char *> av;
        for (const std::string &a : args) av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        _exit(127);
    }
    close(fd[1]);
    char buf[4096];
    ssize_t n;
    out->clear();
    while ((n = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    close(fd[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    *secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ezdxf.readfile of one file under /usr/bin/python3: the seconds of readfile
// itself as the script measures it (interpreter start-up left out; the wall
// time of the child when the script printed none) and the child's peak in
// MB, interpreter included.  False when python3 or ezdxf cannot read it.
inline bool bench_ezdxf_readfile(const std::string &path, double *secs, double *peak_mb)
{
    static const char *script =
        "import sys, time\n"
        "import ezdxf\n"
        "t = time.perf_counter()\n"
        "ezdxf.readfile(sys.argv[1])\n"
        "print(time.perf_counter() - t)\n"
        "print('peak_kb', [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM')][0])\n";
    double wall;
    std::string out;
    if (access("/usr/bin/python3", X_OK) != 0 || !bench_run_child({"/usr/bin/python3", "-c", script, path}, &wall, &out))
        return false;
    double t = std::atof(out.c_str());
    *secs = t > 0 ? t : wall;
    *peak_mb = bench_reported_peak_mb(out);
    return true;
}

// dxflib's read of one ASCII file by the dxflib_count program at exe: the
// child's wall time and the peak in MB it reports.  False when it cannot
// run or dxflib cannot read the file.
inline bool bench_dxflib_read(const char *exe, const std::string &path, double *secs, double *peak_mb)
{
    std::string out;
    if (!bench_run_child({exe, path}, secs, &out)) return false;
    *peak_mb = bench_reported_peak_mb(out);
    return true;
}

// The least any reader does: the file read in pieces of 1 MiB and split
// into lines.  The number of lines, -1 when the file cannot be read.
inline long bench_split_lines(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    static std::vector<char> piece(1 << 20);
    long lines = 0;
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) {
        const char *p = piece.data(), *end = p + n;
        while (const char *nl = (const char *)std::memchr(p, '\n', (size_t)(end - p))) {
            lines++;
            p = nl + 1;
        }
    }
    std::fclose(f);
    return lines;
}

#endif
