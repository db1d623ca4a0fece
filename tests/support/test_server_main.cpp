// kv-test-server: the test server as a program, for the demo and benchmarks. Serves files and
// canned answers on 127.0.0.1 until it receives SIGINT or SIGTERM.
//   kv-test-server --port-file F [--file /path=LOCALFILE]... [--canned /path=LOCALFILE]...
//                  [--later /path=LOCALFILE]... [--requests OUT]
// "{base}" in a canned answer becomes the server's own address. --later files are served from
// the first SIGUSR1 on; --requests writes every request received ("METHOD TARGET BODY", one
// line each, line ends in bodies escaped) when the server ends.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

int main(int argc, char** argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts: they inherit it

    kvtest::TestHttpServer server;
    if (!server.ok()) {
        std::cerr << "kv-test-server: cannot listen\n";
        return 1;
    }
    std::string portFile, requestsFile;
    std::vector<std::pair<std::string, std::string>> later;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "kv-test-server: " << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        const size_t eq = value.find('=');
        if (arg == "--port-file") {
            portFile = value;
        } else if (arg == "--requests") {
            requestsFile = value;
        } else if (arg == "--later" && eq != std::string::npos) {
            later.emplace_back(value.substr(0, eq), kvtest::ReadFile(value.substr(eq + 1)));
        } else if ((arg == "--file" || arg == "--canned") && eq != std::string::npos) {
            const std::string content = kvtest::ReadFile(value.substr(eq + 1));
            if (arg == "--file") {
                server.SetFile(value.substr(0, eq), content);
            } else {
                kvtest::Response r;
                r.body = content;
                const std::string base = server.url("");
                for (size_t at = r.body.find("{base}"); at != std::string::npos; at = r.body.find("{base}", at))
                    r.body.replace(at, 6, base);
                server.SetCanned(value.substr(0, eq), r);
            }
        } else {
            std::cerr << "kv-test-server: unknown argument " << arg << "\n";
            return 2;
        }
    }
    if (!portFile.empty()) std::ofstream(portFile) << server.port() << "\n";
    std::cout << server.url("/") << std::endl;
    int sig = 0;
    while (sigwait(&set, &sig) == 0 && sig == SIGUSR1)
        for (const auto& [path, content] : later) server.SetFile(path, content);
    if (!requestsFile.empty()) {
        std::ofstream out(requestsFile);
        for (const auto& r : server.Requests()) {
            std::string body;
            for (char c : r.body) body += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
            out << r.method << " " << r.target << " " << body << "\n";
        }
    }
    return 0;
}
