/*
 * Sets up what backend tests run against: certificates from the openssl command line, a PostgreSQL
 * cluster driven by its own tools, and child processes started with fork and exec. Shell work goes
 * through Run, which reduces the outcome to one number, or through CommandOutput when the text is
 * wanted. A cluster keeps its data in a TempDir, so its server has to stop before that folder
 * goes. A child's output lands in a log file, and the two wait functions poll such a file for a
 * telling line.
 */
#include "tests/services/backend/TestSupport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorlan::backend::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorlan-backend-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so the pattern now holds the real folder name.
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    fs::remove_all(path_, ignored);
}

int Run(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1) return -1;
    // system() returns a wait status, not an exit code. A shell ended by a signal gives a plain
    // 128, without the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TestCa TestCa::Create(const fs::path& folder) {
    TestCa ca;
    std::string dir = folder.string();
    ca.caFile = dir + "/ca.pem";
    ca.certificateFile = dir + "/server.pem";
    ca.privateKeyFile = dir + "/server.key";
    {
        // The enclosing block closes the stream, so the extensions are on disk before openssl
        // reads them.
        std::ofstream ext(dir + "/server.ext");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n";
    }
    std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string q = " >/dev/null 2>&1";
    int rc = Run("openssl req -x509 " + key + " -keyout '" + dir + "/ca.key' -out '" + ca.caFile +
                 "' -days 2 -subj '/CN=Quorlan Test CA'" +
                 " -addext 'basicConstraints=critical,CA:TRUE'" +
                 " -addext 'keyUsage=critical,keyCertSign,cRLSign'" + q);
    rc |= Run("openssl req -new " + key + " -keyout '" + ca.privateKeyFile + "' -out '" + dir +
              "/server.csr' -subj '/CN=localhost'" + q);
    // Signing needs the CA key and the request from the two commands above. OR-ing the results
    // keeps any failure non-zero until the check below.
    rc |= Run("openssl x509 -req -in '" + dir + "/server.csr' -CA '" + ca.caFile + "' -CAkey '" +
              dir + "/ca.key' -CAcreateserial -out '" + ca.certificateFile +
              "' -days 2 -extfile '" + dir + "/server.ext'" + q);
    if (rc != 0) throw std::runtime_error("could not create the test CA with openssl");
    return ca;
}

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // libcurl aborts the transfer if the callback reports fewer bytes than it was given. A body
    // may arrive in several calls, hence the append.
    return size * count;
}

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpReply Get(const std::string& url, const std::vector<std::string>& headers,
              const std::string& caFile) {
    // The function-local static runs the global set-up once, on the first call.
    static CurlInit init;
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Send the target exactly as given, without curl's own clean-up of the path.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        // status stays 0 here. An HTTP error such as 404 is still CURLE_OK and takes the other
        // branch.
        reply.error = errorText[0] ? errorText : curl_easy_strerror(rc);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        // The string belongs to the curl handle, so it is copied before the clean-up; it is null
        // when the reply had no Content-Type.
        if (type) reply.contentType = type;
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

std::string Encode(const std::string& value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep isalnum defined and the table index in range above 127. The UTF-8 bytes
    // C3 A9 become %C3%A9, and a space becomes %20.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
    }
    return out;
}

namespace {

std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The exit status is dropped, so a command that fails silently looks the same as one that prints
// nothing. Trimming the final newline lets the result serve as a path.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return Trim(out);
}

int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port, which getsockname then reads back; closing the
    // socket releases it for the server.
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

std::unique_ptr<PgCluster> PgCluster::Start(std::string& whyNot) {
    std::string bin = CommandOutput("pg_config --bindir 2>/dev/null");
    if (bin.empty() || !fs::exists(bin + "/initdb")) {
        // Debian keeps the server programs in a versioned folder that pg_config of the
        // client package may not name.
        std::error_code ec;
        // With the error_code, a missing folder gives an empty loop instead of an exception.
        for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
            if (fs::exists(entry.path() / "bin" / "initdb")) bin = (entry.path() / "bin").string();
        }
    }
    if (bin.empty() || !fs::exists(bin + "/initdb")) {
        whyNot = "PostgreSQL server programs (initdb) not found";
        return nullptr;
    }
    // make_unique cannot reach the private constructor. From here on an early return also runs the
    // destructor, whose stop command just fails, unheeded, if no server was started.
    auto cluster = std::unique_ptr<PgCluster>(new PgCluster());
    cluster->binDir_ = bin;
    cluster->dir_ = std::make_unique<TempDir>();
    std::string dir = cluster->dir_->Path().string();
    if (geteuid() == 0) {
        // initdb refuses to run as root; the server package's own account runs it.
        if (Run("id postgres >/dev/null 2>&1") != 0 || Run("command -v runuser >/dev/null") != 0) {
            whyNot = "running as root and no postgres account or runuser to start PostgreSQL";
            return nullptr;
        }
        cluster->runAs_ = "runuser -u postgres -- ";
        // mkdtemp made the folder accessible to root alone, and initdb must create the data folder
        // inside it as postgres.
        if (Run("chown postgres '" + dir + "'") != 0) {
            whyNot = "cannot hand the cluster folder to the postgres account";
            return nullptr;
        }
    }
    cluster->port_ = FreeLoopbackPort();
    std::string log = dir + "/server.log";
    // Trust authentication lets createdb and the returned URLs work without a password. Skipping
    // the sync costs nothing for data that is thrown away.
    if (Run(cluster->Wrap("'" + bin + "/initdb' -D '" + dir + "/data' -U postgres -A trust " +
                          "-E UTF8 --no-sync >'" + dir + "/initdb.log' 2>&1")) != 0) {
        whyNot = "initdb failed: " + CommandOutput("tail -5 '" + dir + "/initdb.log'");
        return nullptr;
    }
    // -F turns fsync off, and -k puts the Unix socket in the cluster's own folder instead of the
    // server's default one.
    std::string options =
        "-F -p " + std::to_string(cluster->port_) + " -k " + dir + " -c listen_addresses=127.0.0.1";
    if (Run(cluster->Wrap("'" + bin + "/pg_ctl' -D '" + dir + "/data' -l '" + log + "' -o '" +
                          options + "' -w -t 30 start >/dev/null 2>&1")) != 0) {
        whyNot = "pg_ctl start failed: " + CommandOutput("tail -5 '" + log + "'");
        return nullptr;
    }
    return cluster;
}

std::string PgCluster::Wrap(const std::string& command) const {
    if (runAs_.empty()) return command;
    std::string quoted;
    for (char c : command) {
        if (c == '\'') {
            // Closes the quoted string, adds an escaped quote and reopens it, so the inner shell
            // sees the command unchanged. Redirections therefore also run under the other account.
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return runAs_ + "sh -c '" + quoted + "'";
}

// The body runs before dir_ is destroyed, so the server is down when its files are removed.
// Immediate mode skips the orderly shutdown, as the data is not kept.
PgCluster::~PgCluster() {
    std::string dir = dir_->Path().string();
    Run(Wrap("'" + binDir_ + "/pg_ctl' -D '" + dir +
             "/data' -m immediate -w stop >/dev/null 2>&1"));
}

void PgCluster::Restart() {
    const std::string dir = dir_->Path().string();
    // pg_ctl restart reuses the options of the previous start, which keeps the port. Fast mode
    // disconnects clients instead of waiting for them to leave.
    if (Run(Wrap("'" + binDir_ + "/pg_ctl' -D '" + dir + "/data' -l '" + dir +
                 "/server.log' -m fast -w -t 30 restart >/dev/null 2>&1")) != 0) {
        throw std::runtime_error("pg_ctl restart failed");
    }
}

std::string PgCluster::NewDatabase() {
    // The counter gives each call its own name: quorlan_test_1, then quorlan_test_2.
    std::string name = "quorlan_test_" + std::to_string(++databases_);
    std::string command = "'" + binDir_ + "/createdb' -h 127.0.0.1 -p " + std::to_string(port_) +
                          " -U postgres " + name;
    if (Run(command) != 0) throw std::runtime_error("createdb failed");
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile) {
    pid_ = fork();
    if (pid_ == 0) {
        // Truncating drops lines of an earlier run, which a log wait could otherwise match.
        int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program.
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; Wait() then returns 127.
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaps the killed child so that it does not stay behind as a zombie.
        Wait();
    }
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Forgetting the pid keeps a later Kill() or the destructor from signalling an unrelated
    // process that got the same number.
    pid_ = -1;
    // A child ended by SIGKILL, signal 9, returns 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string WaitForLogLine(const std::string& logFile, const std::vector<std::string>& markers,
                           int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass rereads the log from the top, so a file that does not exist yet simply yields
        // no lines. The earliest matching line wins, whatever the order of the markers.
        std::ifstream in(logFile);
        std::string line;
        while (std::getline(in, line)) {
            for (const auto& marker : markers) {
                if (line.find(marker) != std::string::npos) return line;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

int WaitForListeningPort(const std::string& logFile, int timeoutMs) {
    static const std::regex kPort(R"(listening .*port=(\d+))");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(logFile);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (std::regex_search(line, match, kPort)) return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace quorlan::backend::testing
