/*
 * Runs the installed openssl and nginx programs to give tests a real server, then reads back what
 * it served. A test makes the authority before the certificate it signs, completes the text of
 * nginx_config_head into nginx.conf, then starts and later stops nginx. The server's folder is the
 * only link between these steps: stopping finds the running instance through the pid file that the
 * configuration places there.
 */
#include "support/nginx.h"

#include "install/tool_runner.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::testing {
namespace {

// Throws both when the program gave no output at all and when it exited badly; the message carries
// the result's own error in the first case and the program's stderr in the second.
void run(const std::string& program, const std::vector<std::string>& args) {
    const Result<ToolOutput> output = run_tool({program, args});
    if (!output || !output->exit_ok) {
        throw std::runtime_error(program +
                                 " failed: " + (output ? output->stderr_bytes : output.error()));
    }
}

// Shared by start and stop, since "-s stop" must read the same configuration to learn which pid to
// signal. "-e" covers errors raised before the configuration's own error_log is known.
std::vector<std::string> nginx_arguments(const fs::path& folder) {
    return {"-e", (folder / "error.log").native(), "-p", folder.native(),
            "-c", (folder / "nginx.conf").native()};
}

} // namespace

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero from the initialiser, which makes bind choose a free one; getsockname
    // then reads the choice back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void make_certificate_authority(const fs::path& folder) {
    const std::string f = folder.native();
    run("/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", f + "/ca.key", "-out", f + "/ca.crt", "-days", "2", "-subj",
         "/CN=Morvane test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
}

void make_server_certificate(const fs::path& folder, const fs::path& authority) {
    const std::string f = folder.native(), a = authority.native();
    run("/usr/bin/openssl",
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         f + "/server.key", "-out", f + "/server.csr", "-subj", "/CN=127.0.0.1"});
    // The names go in an extension file because "x509 -req" does not copy extensions from the
    // request by default, and clients match the address against subjectAltName rather than the CN.
    write_text(folder / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    run("/usr/bin/openssl",
        {"x509", "-req", "-in", f + "/server.csr", "-CA", a + "/ca.crt", "-CAkey", a + "/ca.key",
         "-CAcreateserial", "-CAserial", f + "/ca.srl", "-out", f + "/server.crt", "-days", "2",
         "-extfile", f + "/server.ext"});
}

std::string nginx_config_head(const fs::path& folder) {
    const std::string f = folder.native();
    fs::create_directories(folder / "temp");
    std::ostringstream config;
    // Started as root, nginx would hand its workers to an unprivileged account, which cannot enter
    // a folder made by mkdtemp; "user root" avoids that. With "daemon on" the start command
    // returns once the server is in the background, so run() can wait for its exit status. The
    // http block is left open for the caller to fill and close.
    config << (::geteuid() == 0 ? "user root;\n" : "") << "daemon on;\nworker_processes 1;\n"
           << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n  access_log " << f << "/access.log;\n"
           << "  client_body_temp_path " << f << "/temp/body;\n"
           << "  proxy_temp_path " << f << "/temp/proxy;\n"
           << "  fastcgi_temp_path " << f << "/temp/fastcgi;\n"
           << "  uwsgi_temp_path " << f << "/temp/uwsgi;\n"
           << "  scgi_temp_path " << f << "/temp/scgi;\n"
           << "  default_type application/octet-stream;\n";
    return config.str();
}

void start_nginx(const fs::path& folder) {
    run("/usr/sbin/nginx", nginx_arguments(folder));
}

void stop_nginx(const fs::path& folder) {
    std::vector<std::string> args = nginx_arguments(folder);
    args.insert(args.end(), {"-s", "stop"});
    // The result is dropped so that stopping a server that is already gone does not throw. nginx
    // deletes its pid file as it exits, hence the wait on that file.
    run_tool({"/usr/sbin/nginx", args});
    eventually([&] { return !fs::exists(folder / "nginx.pid"); }, std::chrono::seconds(10));
}

std::vector<ServedRequest> read_access_log(const fs::path& log) {
    std::vector<ServedRequest> requests;
    std::istringstream lines(read_text(log));
    for (std::string line; std::getline(lines, line);) {
        // … "GET /path HTTP/1.1" STATUS BODY_BYTES …
        const std::size_t get = line.find("\"GET ");
        // Requests of other methods are left out of the result.
        if (get == std::string::npos) {
            continue;
        }
        // The 5 skips the quote, GET and the space. In "GET /a HTTP/1.1" 200 12 the path runs to
        // the next space, giving /a; the first quote after it closes the request, and 200 and 12
        // are read from what follows.
        const std::size_t start = get + 5, end = line.find(' ', start);
        ServedRequest request{line.substr(start, end - start)};
        std::istringstream after(line.substr(line.find('"', end) + 1));
        after >> request.status >> request.body_bytes;
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace morvane::testing
