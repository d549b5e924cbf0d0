// Stand-in for the core in the helper's tests. It accepts "-d DIR" and "-f FILE" and runs FILE as a small script, one
// command a line:
//   pidfile PATH    append this process's id to PATH
//   stderr TEXT     write TEXT and a line feed to standard error
//   stderr-hex HEX  write the bytes HEX (no line feed) to standard error
//   stderr-fill N   write N lines of 100 bytes to standard error
//   touch PATH      create PATH
//   sleep MS        wait MS milliseconds
//   exit CODE       end with CODE
// After the last line it waits until it is killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void writeAll(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<std::size_t>(n);
    }
}

void run(const std::string &script)
{
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "pidfile") {
            std::ofstream(value, std::ios::app) << ::getpid() << '\n';
        } else if (command == "stderr") {
            writeAll(value + "\n");
        } else if (command == "stderr-hex") {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < value.size(); i += 2)
                bytes += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
            writeAll(bytes);
        } else if (command == "stderr-fill") {
            const std::string filler(99, 'x');
            for (int i = std::stoi(value); i > 0; --i)
                writeAll(filler + "\n");
        } else if (command == "touch") {
            std::ofstream(value, std::ios::app);
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
        } else if (command == "exit") {
            std::exit(std::stoi(value));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "-f")
            run(argv[i + 1]);
    }
    for (;;)
        ::pause();
}
