#!/usr/bin/env bash
# Builds the launcher and starts it on a ready-made sample suite, in a demo home folder of its
# own (build/demo-home), so that nothing of the real home or of /Applications is touched.
# The same suite is published with a demo key on a local HTTPS server (build/demo-server), and
# the launcher is built against that server and key: its online source installs and updates
# from there. The server stops when the launcher closes.
# Without a display it runs under a virtual one, saves a screenshot and says where.
# MORVANE_DEMO_RATE (nginx's limit_rate, such as "1500") slows the apps' downloads (not the
# catalogue nor the icons), so that they can be watched and cancelled; MORVANE_DEMO_SESSION names
# a script run under the virtual screen in place of the launcher while the server is up
# (scripts/captures.sh takes the window's pictures so).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/deps.sh

demo_home="$root/build/demo-home"
suite="$demo_home/Dev/Morvane/Morvane Tools"
server="$root/build/demo-server"
build="$root/build/demo"

# The publisher first: the launcher's build needs the key it makes.
cmake -S . -B "$build" -G Ninja -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target morvane-publier make_demo_suite

"$build/make_demo_suite" "$suite" "$demo_home/Applications/Morvane Tools"
settings="$demo_home/Library/Application Support/Morvane Launcher"
mkdir -p "$settings"
if [ ! -e "$settings/install.txt" ]; then
    printf '%s' "$demo_home/Applications/Morvane Tools" > "$settings/install.txt"
fi

# The demo key is kept between runs, so that the launcher's build stays valid.
mkdir -p "$server"
if [ ! -s "$server/cle.pem" ] || [ ! -s "$server/cle.pub" ]; then
    rm -f "$server/cle.pem" "$server/cle.pub"
    "$build/morvane-publier" cle --sortie "$server/cle.pem" > "$server/cle.pub"
fi
public_key="$(tr -d '[:space:]' < "$server/cle.pub")"
"$build/morvane-publier" publier --source "$suite" --cle "$server/cle.pem" --sortie "$server/www"

# A certificate authority of the demo's own, trusted by the launcher's curl only.
tls="$server/tls"
if ! openssl x509 -checkend 86400 -noout -in "$tls/server.crt" >/dev/null 2>&1; then
    rm -rf "$tls"
    mkdir -p "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$tls/ca.key" -out "$tls/ca.crt" -days 30 -subj "/CN=Morvane demo CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' > "$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
        -CAcreateserial -out "$tls/server.crt" -days 30 -extfile "$tls/server.ext" 2>/dev/null
fi

nginx_dir="$server/nginx"
nginx_args=(-p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log")
stop_server() {
    if [ -s "$nginx_dir/nginx.pid" ]; then
        /usr/sbin/nginx "${nginx_args[@]}" -s stop 2>/dev/null || true
    fi
}
# A server left behind by an interrupted run would hold the port.
stop_server
trap stop_server EXIT

# The same port from run to run when it is free, so that the launcher is not rebuilt for nothing.
port="${MORVANE_DEMO_PORT:-47443}"
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
done
mkdir -p "$nginx_dir/temp"
{
    if [ "$(id -u)" -eq 0 ]; then echo "user root;"; fi
    cat <<EOF
daemon on;
worker_processes 1;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log;
events { worker_connections 64; }
http {
  access_log $nginx_dir/access.log;
  client_body_temp_path $nginx_dir/temp/body;
  proxy_temp_path $nginx_dir/temp/proxy;
  fastcgi_temp_path $nginx_dir/temp/fastcgi;
  uwsgi_temp_path $nginx_dir/temp/uwsgi;
  scgi_temp_path $nginx_dir/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $tls/server.crt;
    ssl_certificate_key $tls/server.key;
    root $server/www;
    location ~ (^/(objets|correctifs)/|\.zip(\.partie[0-9]+)?\$|\.zst\$) {
      ${MORVANE_DEMO_RATE:+limit_rate ${MORVANE_DEMO_RATE};}
    }
  }
}
EOF
} > "$nginx_dir/nginx.conf"
/usr/sbin/nginx "${nginx_args[@]}"
server_url="https://127.0.0.1:$port"
export CURL_CA_BUNDLE="$tls/ca.crt"
"$build/morvane-publier" verifier --url "$server_url" --cle-publique "$public_key" | tail -n 1

cmake -S . -B "$build" -G Ninja \
    -DMORVANE_SERVER_BASE_URL="$server_url" -DMORVANE_PUBLISHER_KEY="$public_key" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target morvane-launcher
echo "Serveur de démonstration : $server_url (build/demo-server/www). Dans les réglages du" \
     "launcher, « En ligne — Morvane Cloud » liste, installe et met à jour les apps depuis ce serveur."

if [ -n "${MORVANE_DEMO_SESSION:-}" ]; then
    xvfb-run -a -s "-screen 0 1240x820x24" "$MORVANE_DEMO_SESSION" "$build/morvane-launcher" \
        "$demo_home" "$server_url"
    exit
fi

if [ -n "${DISPLAY:-}" ]; then
    HOME="$demo_home" "$build/morvane-launcher"
    exit
fi

screenshot="$root/build/morvane-launcher.png"
rm -f "$screenshot"
HOME="$demo_home" xvfb-run -a -s "-screen 0 1240x820x24" sh -c '
    "$1" &
    pid=$!
    timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null
    sleep 3
    import -window root "$2"
    kill $pid
    wait $pid 2>/dev/null || true
' run "$build/morvane-launcher" "$screenshot"
if [ -s "$screenshot" ]; then
    echo "Pas d'écran : le launcher a tourné dans un écran virtuel. Capture d'écran : $screenshot"
else
    echo "Pas de capture d'écran : le launcher n'a pas ouvert sa fenêtre." >&2
    exit 1
fi
