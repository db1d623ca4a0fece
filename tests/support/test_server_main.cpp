// kv-test-server: the test server as a program, for the demo and benchmarks. Serves files and
// canned answers on 127.0.0.1 until it receives SIGINT or SIGTERM.
//   kv-test-server --port-file F [--file /path=LOCALFILE]... [--canned /path=LOCALFILE]...
#include <signal.h>

#include <fstream>
#include <iostream>
#include <string>

#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

int main(int argc, char** argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts: they inherit it

    kvtest::TestHttpServer server;
    if (!server.ok()) {
        std::cerr << "kv-test-server: cannot listen\n";
        return 1;
    }
    std::string portFile;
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
        } else if ((arg == "--file" || arg == "--canned") && eq != std::string::npos) {
            const std::string content = kvtest::ReadFile(value.substr(eq + 1));
            if (arg == "--file") {
                server.SetFile(value.substr(0, eq), content);
            } else {
                kvtest::Response r;
                r.body = content;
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
    sigwait(&set, &sig);
    return 0;
}
