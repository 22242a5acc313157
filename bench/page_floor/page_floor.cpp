// The least a gateway page can cost the operating system, measured beside the
// real one: an HTTP/1.0 server that answers every request with a saved page
// after the same number of round trips to a database-server process over
// pipes that a pagegate page makes, and does nothing else. No parsing, no
// protocol, no SQL: what is left is the accept, the request's read, the
// exchanges' writes, reads and context switches, the answer's send and the
// close. Whatever pagegate and its server spend beyond this floor is theirs;
// the floor itself is fixed by the number of exchanges.
//
//   page_floor PORT PAGE-FILE [EXCHANGES [THREADS [HANDOVERS]]]
//
// EXCHANGES (default 6) round trips per request; THREADS (default 4, the demo
// DAD's connmax) serving threads, each with a server process of its own, as
// pagegate's SQL threads each have a bequeathed server. Each thread serves
// one client at a time, so with few threads and no exchange the server waits
// on its clients: the run without exchanges wants many threads. The server process answers each request of
// 600 bytes with 300 bytes, except the second exchange, answered with 2,500
// bytes as a page's execute is.
//
// HANDOVERS 1 passes each connection along as pagegate's threads do: an
// accepting thread only queues it, a dispatching thread reads the request and
// queues it for the serving threads, which make the exchanges and answer. The
// floor then holds what that division of the work costs (the wake-ups and
// switches between threads), and nothing else of pagegate's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t request_bytes = 600;
constexpr size_t answer_bytes = 300;
constexpr size_t long_answer_bytes = 2500;

bool read_full(int fd, char *buf, size_t n)
{
    while (n > 0) {
        ssize_t got = read(fd, buf, n);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_full(int fd, const char *buf, size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, buf, n);
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            return false;
        }
        buf += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The server process: read a request, answer it, until the pipe closes.
[[noreturn]] void serve_exchanges(int in, int out, int exchanges)
{
    char buf[long_answer_bytes];
    memset(buf, 'a', sizeof buf);
    for (int round = 0;; round = (round + 1) % exchanges) {
        if (!read_full(in, buf, request_bytes))
            _exit(0);
        size_t n = round == 1 ? long_answer_bytes : answer_bytes;
        if (!write_full(out, buf, n))
            _exit(0);
    }
}

struct peer {
    int to;
    int from;
};

// The serving side's ends of every pipe so far: a new server process closes
// them, so that each server sees its own pipe's end when the program stops.
std::vector<int> serving_ends;

peer start_peer(int exchanges)
{
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        perror("pipe");
        exit(1);
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid == 0) {
        for (int fd : serving_ends)
            close(fd);
        close(down[1]);
        close(up[0]);
        serve_exchanges(down[0], up[1], exchanges);
    }
    close(down[0]);
    close(up[1]);
    serving_ends.push_back(down[1]);
    serving_ends.push_back(up[0]);
    return {down[1], up[0]};
}

// What a serving thread sends its server process each round.
const std::string request_text(request_bytes, 'q');

// The next accepted connection, or -1 once the listening socket fails.
int next_client(int listener)
{
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            return client;
        if (errno != EINTR && errno != ECONNABORTED)
            return -1;
    }
}

// A page's round trips with the server process, then the saved page to the
// client; false when the server process is gone.
bool exchange_and_answer(peer p, int exchanges, int client, const std::string &answer)
{
    char buf[long_answer_bytes];
    for (int round = 0; round < exchanges; round++) {
        size_t n = round == 1 ? long_answer_bytes : answer_bytes;
        if (!write_full(p.to, request_text.data(), request_text.size()) || !read_full(p.from, buf, n))
            return false;
    }
    (void)send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    return true;
}

void serve_clients(int listener, peer p, int exchanges, const std::string &answer)
{
    char buf[8192];
    for (int client; (client = next_client(listener)) >= 0; close(client)) {
        if (recv(client, buf, sizeof buf, 0) > 0 && !exchange_and_answer(p, exchanges, client, answer)) {
            close(client);
            return;
        }
    }
}

// A list of accepted connections handed from one kind of thread to the next.
class handover {
public:
    void put(int fd)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            fds_.push_back(fd);
        }
        ready_.notify_one();
    }
    int take()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [this] { return !fds_.empty(); });
        int fd = fds_.front();
        fds_.pop_front();
        return fd;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<int> fds_;
};

handover incoming, requests;

void accept_clients(int listener)
{
    for (int client; (client = next_client(listener)) >= 0;)
        incoming.put(client);
}

void dispatch_clients()
{
    char buf[8192];
    for (;;) {
        int client = incoming.take();
        if (recv(client, buf, sizeof buf, 0) > 0)
            requests.put(client);
        else
            close(client);
    }
}

void answer_clients(peer p, int exchanges, const std::string &answer)
{
    for (;;) {
        int client = requests.take();
        bool served = exchange_and_answer(p, exchanges, client, answer);
        close(client);
        if (!served)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT PAGE-FILE [EXCHANGES [THREADS [HANDOVERS]]]\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]);
    int exchanges = argc > 3 ? atoi(argv[3]) : 6;
    int threads = argc > 4 ? atoi(argv[4]) : 4;
    int handovers = argc > 5 ? atoi(argv[5]) : 0;
    if (port <= 0 || port > 65535 || exchanges < 0 || threads < 1 || (handovers != 0 && handovers != 1)) {
        fprintf(stderr, "page_floor: bad port, exchange count, thread count or hand-over switch\n");
        return 2;
    }
    std::ifstream page(argv[2], std::ios::binary);
    if (!page) {
        fprintf(stderr, "page_floor: cannot read %s\n", argv[2]);
        return 2;
    }
    std::string body{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + body;

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 1024) != 0) {
        perror("page_floor: listen");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    // SIGTERM is taken by the main thread alone, which ends the server
    // processes (closing their pipes) and reaps them before the program ends.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigaddset(&term, SIGINT);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    // Without exchanges no thread needs a server process.
    for (int i = 0; i < threads; i++) {
        peer p = exchanges > 0 ? start_peer(exchanges) : peer{-1, -1};
        if (handovers)
            std::thread(answer_clients, p, exchanges, std::cref(answer)).detach();
        else
            std::thread(serve_clients, listener, p, exchanges, std::cref(answer)).detach();
    }
    if (handovers) {
        std::thread(dispatch_clients).detach();
        std::thread(accept_clients, listener).detach();
    }
    int sig;
    sigwait(&term, &sig);
    for (int fd : serving_ends)
        close(fd);
    while (wait(nullptr) > 0) {
    }
    _exit(0);
}
