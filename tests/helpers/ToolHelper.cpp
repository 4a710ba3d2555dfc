// A stand-in for an outside tool. Its arguments are steps run in order, so a
// test composes the behaviour it needs without a shell:
//
//   argv              each argv element on a line: "<index>:<hex bytes>"
//   cwd               "cwd:<working folder>"
//   signals           "blocked:<count of blocked signals> term:<default|other> pgid-is-pid:<0|1>"
//   print TEXT        TEXT to standard output
//   err TEXT          TEXT to standard error
//   write N           N bytes of letters, a line end after every 63
//   raw HEX           the bytes written as hexadecimal pairs
//   sleep MS          sleeps
//   await FILE        waits until FILE exists (a test's signal to go on)
//   echo              copies input lines as "got:<line>" until "q" or the end
//   grandchild FILE   starts a child that writes its pid to FILE and sleeps a minute
//   ignore-term       ignores SIGTERM from now on
//   exit N            ends with that code
//   save FILE TEXT    replaces FILE with TEXT (made when missing)
//   truncate FILE     cuts FILE to no bytes
//   remove FILE       deletes FILE
//   rename FROM TO    moves FROM to TO
//   mkdir FOLDER      makes FOLDER
//   env NAME          "NAME=<value>", or "NAME unset"
//   tempfile          makes a temporary file as mktemp does (in $TMPDIR, else
//                     /tmp) and prints "tempfile:<path>"
//
// A file step that fails says "<step> failed: <error>"; the steps after it
// still run, and the helper then ends with 1, as a tool does on a read-only
// folder.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    void writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                std::exit (70);

            data += n;
            size -= (size_t) n;
        }
    }

    void writeText (const std::string& text)  { writeAll (1, text.data(), text.size()); }

    std::string toHex (const char* text)
    {
        static const char digits[] = "0123456789abcdef";
        std::string hex;

        for (auto p = reinterpret_cast<const unsigned char*> (text); *p != 0; ++p)
        {
            hex += digits[*p >> 4];
            hex += digits[*p & 15];
        }

        return hex;
    }

    std::string fromHex (const char* hex)
    {
        std::string bytes;

        for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
            bytes += (char) std::strtol (std::string (hex + i, 2).c_str(), nullptr, 16);

        return bytes;
    }

    void sleepMs (long ms)
    {
        struct timespec t { ms / 1000, (ms % 1000) * 1000000L };

        while (nanosleep (&t, &t) != 0 && errno == EINTR)
        {
        }
    }

    void echoInput()
    {
        std::string line;
        char c;

        for (;;)
        {
            const auto n = ::read (0, &c, 1);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return;

            if (c != '\n')
            {
                line += c;
                continue;
            }

            writeText ("got:" + line + "\n");

            if (line == "q")
                return;

            line.clear();
        }
    }
}

int main (int argc, char** argv)
{
    bool failedSteps = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string step (argv[i]);
        const char* parameter = i + 1 < argc ? argv[i + 1] : "";

        if (step == "argv")
        {
            for (int k = 0; k < argc; ++k)
                writeText (std::to_string (k) + ":" + toHex (argv[k]) + "\n");
        }
        else if (step == "cwd")
        {
            char folder[4096] = {};
            writeText (std::string ("cwd:") + (::getcwd (folder, sizeof (folder)) != nullptr ? folder : "?") + "\n");
        }
        else if (step == "signals")
        {
            sigset_t mask;
            sigprocmask (SIG_BLOCK, nullptr, &mask);
            int blocked = 0;

            for (int s = 1; s < NSIG; ++s)
                blocked += sigismember (&mask, s) == 1 ? 1 : 0;

            struct sigaction term {}, pipe {};
            sigaction (SIGTERM, nullptr, &term);
            sigaction (SIGPIPE, nullptr, &pipe);
            writeText ("blocked:" + std::to_string (blocked)
                       + " term:" + (term.sa_handler == SIG_DFL ? "default" : "other")
                       + " pipe:" + (pipe.sa_handler == SIG_DFL ? "default" : "other")
                       + " pgid-is-pid:" + (getpgrp() == getpid() ? "1" : "0") + "\n");
        }
        else if (step == "print")    { writeText (parameter); ++i; }
        else if (step == "err")      { writeAll (2, parameter, std::strlen (parameter)); ++i; }
        else if (step == "raw")      { const auto bytes = fromHex (parameter); writeAll (1, bytes.data(), bytes.size()); ++i; }
        else if (step == "sleep")    { sleepMs (std::atol (parameter)); ++i; }
        else if (step == "await")    { while (::access (parameter, F_OK) != 0) sleepMs (5); ++i; }
        else if (step == "echo")     { echoInput(); }
        else if (step == "ignore-term") { std::signal (SIGTERM, SIG_IGN); }
        else if (step == "exit")     { return std::atoi (parameter); }
        else if (step == "write")
        {
            const auto total = std::strtoull (parameter, nullptr, 10);
            std::string block;

            for (int k = 0; k < 64 * 1024; ++k)
                block += (k % 64 == 63) ? '\n' : (char) ('a' + k % 26);

            for (unsigned long long done = 0; done < total;)
            {
                const auto n = (size_t) std::min<unsigned long long> (block.size(), total - done);
                writeAll (1, block.data(), n);
                done += n;
            }

            ++i;
        }
        else if (step == "save" || step == "truncate" || step == "remove" || step == "rename" || step == "mkdir")
        {
            const char* second = i + 2 < argc ? argv[i + 2] : "";
            bool done = false;

            if (step == "save")
            {
                const int fd = ::open (parameter, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                done = fd >= 0 && ::write (fd, second, std::strlen (second)) == (ssize_t) std::strlen (second);

                if (fd >= 0)
                    ::close (fd);
            }
            else if (step == "truncate")  done = ::truncate (parameter, 0) == 0;
            else if (step == "remove")    done = ::unlink (parameter) == 0;
            else if (step == "rename")    done = std::rename (parameter, second) == 0;
            else                          done = ::mkdir (parameter, 0755) == 0;

            if (! done)
            {
                writeText (step + " failed: " + std::strerror (errno) + "\n");
                failedSteps = true;
            }

            i += (step == "save" || step == "rename") ? 2 : 1;
        }
        else if (step == "env")
        {
            const auto* value = std::getenv (parameter);
            writeText (std::string (parameter) + (value != nullptr ? std::string ("=") + value : std::string (" unset")) + "\n");
            ++i;
        }
        else if (step == "tempfile")
        {
            const auto* folder = std::getenv ("TMPDIR");
            auto path = std::string (folder != nullptr && *folder != 0 ? folder : "/tmp") + "/tmp.XXXXXX";
            const int fd = ::mkstemp (path.data());

            if (fd < 0)
            {
                writeText (std::string ("tempfile failed: ") + std::strerror (errno) + "\n");
                failedSteps = true;
            }
            else
            {
                ::close (fd);
                writeText ("tempfile:" + path + "\n");
            }
        }
        else if (step == "grandchild")
        {
            const std::string file (parameter);
            ++i;

            if (::fork() == 0)
            {
                if (auto* out = std::fopen ((file + ".part").c_str(), "w"))
                {
                    std::fprintf (out, "%d", (int) getpid());
                    std::fclose (out);
                    std::rename ((file + ".part").c_str(), file.c_str());
                }

                sleepMs (60000);
                _exit (0);
            }
        }
        else
        {
            writeText ("unknown step " + step + "\n");
            return 64;
        }
    }

    return failedSteps ? 1 : 0;
}
