#include "support/https_server.h"

#include "install/tool_runner.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::testing {
namespace {

// A port nothing listens on now, picked by the system.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void run(const std::string& program, const std::vector<std::string>& args) {
    const Result<ToolOutput> output = run_tool({program, args});
    if (!output || !output->exit_ok) {
        throw std::runtime_error(program +
                                 " failed: " + (output ? output->stderr_bytes : output.error()));
    }
}

} // namespace

HttpsServer::HttpsServer(const fs::path& folder, const std::string& rate_limit)
    : folder_(folder), www_(folder / "www") {
    fs::create_directories(www_);
    fs::create_directories(folder_ / "temp");
    const std::string f = folder_.native();
    run("/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", f + "/ca.key", "-out", f + "/ca.crt", "-days", "2", "-subj",
         "/CN=Morvane test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
    run("/usr/bin/openssl",
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         f + "/server.key", "-out", f + "/server.csr", "-subj", "/CN=127.0.0.1"});
    write_text(folder_ / "server.ext", "subjectAltName=IP:127.0.0.1\n");
    run("/usr/bin/openssl", {"x509", "-req", "-in", f + "/server.csr", "-CA", f + "/ca.crt",
                             "-CAkey", f + "/ca.key", "-CAcreateserial", "-out", f + "/server.crt",
                             "-days", "2", "-extfile", f + "/server.ext"});

    port_ = free_port();
    std::ostringstream config;
    config << (::geteuid() == 0 ? "user root;\n" : "") << "daemon on;\nworker_processes 1;\n"
           << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n  access_log " << f << "/access.log;\n"
           << "  client_body_temp_path " << f << "/temp/body;\n"
           << "  proxy_temp_path " << f << "/temp/proxy;\n"
           << "  fastcgi_temp_path " << f << "/temp/fastcgi;\n"
           << "  uwsgi_temp_path " << f << "/temp/uwsgi;\n"
           << "  scgi_temp_path " << f << "/temp/scgi;\n"
           << "  default_type application/octet-stream;\n"
           << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n"
           << "    ssl_certificate " << f << "/server.crt;\n"
           << "    ssl_certificate_key " << f << "/server.key;\n"
           << "    root " << www_.native() << ";\n"
           << (rate_limit.empty() ? "" : "    limit_rate " + rate_limit + ";\n")
           << "    location /deplace/ { rewrite ^/deplace/(.*)$ /$1 permanent; }\n"
           << "    location ~ ^/vers-http/([0-9]+)/(.*)$ { return 301 http://127.0.0.1:$1/$2; }\n"
           << "    location = /erreur-serveur { return 500; }\n"
           << "  }\n}\n";
    write_text(folder_ / "nginx.conf", config.str());
    run("/usr/sbin/nginx", {"-e", f + "/error.log", "-p", f, "-c", f + "/nginx.conf"});
    ::setenv("CURL_CA_BUNDLE", (folder_ / "ca.crt").c_str(), 1);
}

HttpsServer::~HttpsServer() {
    run_tool({"/usr/sbin/nginx",
              {"-e", (folder_ / "error.log").native(), "-p", folder_.native(), "-c",
               (folder_ / "nginx.conf").native(), "-s", "stop"}});
    eventually([&] { return !fs::exists(folder_ / "nginx.pid"); }, std::chrono::seconds(10));
    ::unsetenv("CURL_CA_BUNDLE");
}

std::string HttpsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsServer::publish(const std::string& path, std::string_view bytes) const {
    write_text(www_ / path, bytes);
}

std::vector<std::string> HttpsServer::requested_paths() const {
    std::vector<std::string> paths;
    for (const Served& request : served()) {
        paths.push_back(request.path);
    }
    return paths;
}

std::vector<HttpsServer::Served> HttpsServer::served() const {
    std::vector<Served> requests;
    std::istringstream log(read_text(folder_ / "access.log"));
    for (std::string line; std::getline(log, line);) {
        // … "GET /path HTTP/1.1" STATUS BODY_BYTES …
        const std::size_t get = line.find("\"GET ");
        if (get == std::string::npos) {
            continue;
        }
        const std::size_t start = get + 5, end = line.find(' ', start);
        Served request{line.substr(start, end - start)};
        std::istringstream after(line.substr(line.find('"', end) + 1));
        int status = 0;
        after >> status >> request.body_bytes;
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace morvane::testing
