# Shared pieces of the benchmark scripts: nginx on loopback with the test certificate.
# Sourced; expects REPO and BUILD set.

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# start_nginx ROOT LIMIT_RATE -> sets NGINX_PID HTTP_URL HTTPS_URL NGINX_PREFIX
start_nginx() {
  local root=$1 limit=$2
  NGINX_PREFIX=$(mktemp -d /tmp/kv-bench-nginx-XXXXXX)
  local http https
  http=$(free_port)
  https=$(free_port)
  sed -e "s|@PREFIX@|$NGINX_PREFIX|g" -e "s|@ROOT@|$root|g" -e "s|@HTTP_PORT@|$http|g" \
      -e "s|@HTTPS_PORT@|$https|g" -e "s|@CERT@|$BUILD/tests/certs/server.pem|g" \
      -e "s|@KEY@|$BUILD/tests/certs/server.key|g" -e "s|@LIMIT_RATE@|$limit|g" \
      "$REPO/bench/nginx.conf.in" >"$NGINX_PREFIX/nginx.conf"
  /usr/sbin/nginx -q -p "$NGINX_PREFIX/" -c "$NGINX_PREFIX/nginx.conf" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$https") 2>/dev/null; then break; fi
    sleep 0.05
  done
  HTTP_URL="http://127.0.0.1:$http"
  HTTPS_URL="https://127.0.0.1:$https"
}

stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
  fi
  [ -n "${NGINX_PREFIX:-}" ] && rm -rf "$NGINX_PREFIX"
  true
}
