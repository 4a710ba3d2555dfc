/*
 * Serves prepared HTTP replies on a free loopback port and records what clients send. One thread
 * accepts connections and gives each a thread of its own, which reads one request, records it,
 * looks up its handler, sends the reply and closes. One mutex guards the routes, the recorded
 * requests and the list of connection threads; handlers and socket waits run outside it. Closing
 * the write end of stopPipe is the stop signal: each poll here also watches the read end, which
 * lets the destructor join the threads.
 */
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support
{
    namespace
    {
        // How much readUntil() gathers without finding its end mark before it gives up;
        // readExactly() is not held to it.
        constexpr size_t maxHeaderBytes = 1 << 20;

        // An HTTP proxy from the environment would take requests to 127.0.0.1
        // off to somewhere else.
        void keepLoopbackOffProxies()
        {
            for (auto* name : { "no_proxy", "NO_PROXY" })
            {
                const auto* value = std::getenv (name);
                const auto current = juce::String::fromUTF8 (value != nullptr ? value : "");

                if (! current.contains ("127.0.0.1"))
                    ::setenv (name, (current.isEmpty() ? juce::String ("127.0.0.1") : current + ",127.0.0.1").toRawUTF8(), 1);
            }
        }

        const char* reasonPhrase (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 201: return "Created";
                case 204: return "No Content";
                case 301: return "Moved Permanently";
                case 302: return "Found";
                case 303: return "See Other";
                case 307: return "Temporary Redirect";
                case 308: return "Permanent Redirect";
                case 400: return "Bad Request";
                case 403: return "Forbidden";
                case 404: return "Not Found";
                case 500: return "Internal Server Error";
                case 503: return "Service Unavailable";
                // Any other code still gets a complete status line; clients go by the number.
                default:  return "Status";
            }
        }

        bool sendAll (int socket, const void* data, size_t size)
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                // send may take only a part: if 4000 of 10000 bytes go, the next round starts at
                // the remaining 6000. MSG_NOSIGNAL turns a write to a departed peer into an error
                // instead of a SIGPIPE, which would end the test process.
                const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);

                if (sent < 0 && errno == EINTR)
                    continue;

                if (sent <= 0)
                    return false;

                bytes += sent;
                size -= (size_t) sent;
            }

            return true;
        }

        /** Buffered reading from a connection that gives up when the server stops. */
        struct ConnectionReader
        {
            int socket, stopFd;
            // Bytes received but not yet used. One recv can bring the end of the header and the
            // start of the body together, so they have to outlive a single read.
            std::string buffer;

            bool fill()
            {
                pollfd fds[2] = { { socket, POLLIN, 0 }, { stopFd, POLLIN, 0 } };

                for (;;)
                {
                    if (::poll (fds, 2, -1) < 0)
                    {
                        if (errno == EINTR)
                            continue;

                        return false;
                    }

                    // A closed write end shows as POLLHUP, which poll reports unasked, hence the
                    // test for any event. It comes before the socket's, so a stop wins over
                    // waiting data.
                    if (fds[1].revents != 0)
                        return false;

                    char chunk[4096];
                    const auto received = ::recv (socket, chunk, sizeof (chunk), 0);

                    if (received < 0 && errno == EINTR)
                        continue;

                    // Zero means the peer has finished sending, so what is still awaited cannot
                    // come.
                    if (received <= 0)
                        return false;

                    buffer.append (chunk, (size_t) received);
                    return true;
                }
            }

            bool readUntil (const std::string& end, std::string& out)
            {
                for (;;)
                {
                    const auto found = buffer.find (end);

                    if (found != std::string::npos)
                    {
                        // The end mark goes into neither part: with a blank line as the mark, a
                        // body start of abc behind it stays in the buffer for the next read.
                        out = buffer.substr (0, found);
                        buffer.erase (0, found + end.size());
                        return true;
                    }

                    if (buffer.size() > maxHeaderBytes || ! fill())
                        return false;
                }
            }

            bool readExactly (size_t count, juce::MemoryBlock& out)
            {
                while (buffer.size() < count)
                    if (! fill())
                        return false;

                // Appends, so that chunks read one after another build up the whole body.
                out.append (buffer.data(), count);
                buffer.erase (0, count);
                return true;
            }
        };
    }

    //==============================================================================
    LoopbackHttpServer::LoopbackHttpServer()
    {
        keepLoopbackOffProxies();

        // With O_CLOEXEC a program started by a test gets no copy of the write end; such a copy
        // would keep the pipe open, and the destructor's close would wake nobody.
        if (::pipe2 (stopPipe, O_CLOEXEC) != 0)
            throw std::runtime_error ("LoopbackHttpServer: no pipe");

        listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one, so that servers running side by side do not
        // collide; getsockname then tells which it was.
        address.sin_port = 0;
        socklen_t length = sizeof (address);

        if (listenSocket < 0
            || ::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listenSocket, 64) != 0
            || ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            // The destructor does not run for a constructor that throws, so the descriptors are
            // closed here.
            if (listenSocket >= 0)
                ::close (listenSocket);

            ::close (stopPipe[0]);
            ::close (stopPipe[1]);
            throw std::runtime_error ("LoopbackHttpServer: cannot listen on 127.0.0.1");
        }

        port = ntohs (address.sin_port);
        // Started last, when the port and the descriptors it reads are set.
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    LoopbackHttpServer::~LoopbackHttpServer()
    {
        // Closing the write end wakes every poll on the read end at once.
        ::close (stopPipe[1]);
        // Joined first because only this thread adds to connections: afterwards the list no longer
        // changes and is walked without the lock, which the connection threads may still need in
        // order to finish.
        acceptThread.join();

        for (auto& connection : connections)
            connection.join();

        ::close (listenSocket);
        ::close (stopPipe[0]);
    }

    juce::String LoopbackHttpServer::getRoot() const
    {
        return "http://127.0.0.1:" + juce::String (port);
    }

    juce::URL LoopbackHttpServer::getUrl (const juce::String& pathAndQuery) const
    {
        return juce::URL (getRoot() + pathAndQuery);
    }

    juce::String LoopbackHttpServer::makeKey (const juce::String& method, const juce::String& path)
    {
        // get and /a make the key "GET /a". The path keeps its case and has no query. A method of
        // * gives the key that findResponse() falls back to.
        return method.toUpperCase() + " " + path;
    }

    //==============================================================================
    void LoopbackHttpServer::addRoute (const juce::String& method, const juce::String& path, const Response& response)
    {
        // The handler holds its own copy of the response and gives the same one for each request.
        addHandler (method, path, [response] (const Request&) { return response; });
    }

    void LoopbackHttpServer::addHandler (const juce::String& method, const juce::String& path, Handler handler)
    {
        std::lock_guard<std::mutex> guard (lock);
        // A later handler for the same method and path replaces the earlier one.
        routes[makeKey (method, path)] = std::move (handler);
    }

    void LoopbackHttpServer::addText (const juce::String& method, const juce::String& path, const juce::String& body,
                                      int status, int delayMs)
    {
        Response response;
        response.status = status;
        response.delayMs = delayMs;
        response.headers.set ("Content-Type", "text/plain; charset=utf-8");
        // Counts UTF-8 bytes without the closing zero, so an é adds 2 to the Content-Length.
        response.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        addRoute (method, path, response);
    }

    void LoopbackHttpServer::addRedirect (const juce::String& method, const juce::String& path, const juce::String& target, int status)
    {
        Response response;
        response.status = status;
        // A target such as /b gets this server's root in front; any other is sent as given and may
        // lead to another host.
        response.headers.set ("Location", target.startsWithChar ('/') ? getRoot() + target : target);
        addRoute (method, path, response);
    }

    void LoopbackHttpServer::addSilentRoute (const juce::String& method, const juce::String& path)
    {
        Response response;
        // The request is still recorded, but not even a status line goes back.
        response.neverAnswer = true;
        addRoute (method, path, response);
    }

    void LoopbackHttpServer::addTrickle (const juce::String& method, const juce::String& path, size_t n,
                                         int bytesPerPiece, int intervalMs)
    {
        Response response;
        response.body = patternBytes (n);
        // A value above 0 makes serveConnection() send in pieces: 10 bytes in pieces of 4 go out
        // as 4, 4 and 2, with a wait after the first and the second.
        response.trickleBytes = bytesPerPiece;
        response.trickleIntervalMs = intervalMs;
        addRoute (method, path, response);
    }

    void LoopbackHttpServer::removeAllRoutes()
    {
        std::lock_guard<std::mutex> guard (lock);
        // A request already matched finishes with its own copy of the handler; later ones get the
        // 404.
        routes.clear();
    }

    //==============================================================================
    std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
    {
        std::lock_guard<std::mutex> guard (lock);
        // A copy made under the lock, which the caller can walk while connections go on recording.
        return requests;
    }

    std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequestsFor (const juce::String& path) const
    {
        std::vector<Request> result;

        // Filters a snapshot. getRequests() takes the lock itself, and std::mutex must not be
        // locked twice by one thread, so it is not taken here.
        for (auto& request : getRequests())
            if (request.path == path)
                result.push_back (request);

        return result;
    }

    int LoopbackHttpServer::countRequests() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return (int) requests.size();
    }

    void LoopbackHttpServer::clearRequests()
    {
        std::lock_guard<std::mutex> guard (lock);
        // nextSerial keeps counting, so a reply still running from before finds no record with its
        // serial and changes nothing.
        requests.clear();
    }

    bool LoopbackHttpServer::waitForRequests (int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        // Counts all requests recorded since the last clear, not just those that arrive during the
        // call; if there are enough already, it returns at once.
        return requestArrived.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                        [&] { return (int) requests.size() >= count; });
    }

    //==============================================================================
    void LoopbackHttpServer::acceptLoop()
    {
        for (;;)
        {
            pollfd fds[2] = { { listenSocket, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            if (fds[1].revents != 0)
                return;

            if ((fds[0].revents & POLLIN) != 0)
            {
                const auto client = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

                if (client >= 0)
                {
                    std::lock_guard<std::mutex> guard (lock);
                    // The thread stays in the list after its connection has ended, because it
                    // still has to be joined.
                    connections.emplace_back ([this, client] { serveConnection (client); });
                }
            }
        }
    }

    void LoopbackHttpServer::serveConnection (int socket)
    {
        Request request;

        // A request that breaks off or cannot be parsed is neither recorded nor answered; its
        // connection is just closed.
        if (readRequest (socket, request))
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                // Recorded before the reply is chosen, so that waitForRequests() also sees
                // requests that are delayed or never answered.
                request.serial = ++nextSerial;
                requests.push_back (request);
            }

            // Finds the record by serial each time, because the vector may have grown or been
            // cleared since; a pointer or index would not survive that.
            const auto note = [this, serial = request.serial] (juce::int64 bodySent, bool ended)
            {
                std::lock_guard<std::mutex> guard (lock);

                for (auto& recorded : requests)
                {
                    if (recorded.serial == serial)
                    {
                        recorded.bodyBytesSent = bodySent;
                        recorded.replyEnded = ended;
                    }
                }
            };

            juce::int64 bodySent = 0;

            requestArrived.notify_all();
            const auto response = findResponse (request);

            if (response.neverAnswer)
            {
                // Holds the connection open with no time limit, until the client gives up or the
                // server stops.
                waitForStopOrPeer (socket, -1);
            }
            else if (response.delayMs <= 0 || ! waitForStopOrPeer (socket, response.delayMs))
            {
                // Reached without a delay, or once it has run out. A client that leaves during the
                // delay, or a stop, ends the connection with nothing sent.
                juce::String head;
                head << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n";

                for (auto& name : response.headers.getAllKeys())
                    head << name << ": " << response.headers[name] << "\r\n";

                // A declaredLength of 0 or more replaces the true size: a body of 10 bytes
                // declared as 100 looks to the client like a reply cut short.
                const auto declared = response.declaredLength >= 0 ? response.declaredLength
                                                                   : (juce::int64) response.body.getSize();
                head << "Content-Length: " << declared << "\r\n"
                     << "Connection: close\r\n\r\n";

                // A HEAD reply carries the same headers, length included, but no body, so bodySent
                // stays 0.
                if (sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8()) && request.method != "HEAD")
                {
                    if (response.trickleBytes <= 0)
                    {
                        if (sendAll (socket, response.body.getData(), response.body.getSize()))
                            bodySent = (juce::int64) response.body.getSize();
                    }
                    else
                    {
                        // A slow body: a piece, then a wait that ends early when
                        // the client goes away or the server stops.
                        auto* bytes = static_cast<const char*> (response.body.getData());

                        for (size_t sent = 0; sent < response.body.getSize();)
                        {
                            // The last piece is whatever remains, so the sum never passes the
                            // body's size.
                            const auto piece = juce::jmin ((size_t) response.trickleBytes, response.body.getSize() - sent);

                            if (! sendAll (socket, bytes + sent, piece))
                                break;

                            sent += piece;
                            bodySent = (juce::int64) sent;
                            // Noted after each piece, so that a test can follow the progress while
                            // the reply is still running. The bytes have been handed to the
                            // socket, not necessarily read by the client.
                            note (bodySent, false);

                            if (sent < response.body.getSize() && waitForStopOrPeer (socket, response.trickleIntervalMs))
                                break;
                        }
                    }
                }

                // Also reached when a send failed or the client left midway, so ended means that
                // nothing more will come, not that the body is complete.
                note (bodySent, true);

                // Let the client read the reply before the connection goes.
                ::shutdown (socket, SHUT_WR);
                // Closing a socket with unread input makes TCP reset the connection, which can
                // discard a reply the client has not read yet. So input is drained until the
                // client closes, for 2 seconds at most.
                waitForStopOrPeer (socket, 2000);
            }
        }

        ::close (socket);
    }

    bool LoopbackHttpServer::readRequest (int socket, Request& request)
    {
        // Lives for this one request; anything the client sends beyond it is not parsed, in
        // keeping with the Connection: close of the reply.
        ConnectionReader reader { socket, stopPipe[0], {} };
        std::string head;

        if (! reader.readUntil ("\r\n\r\n", head))
            return false;

        auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (head.data(), (int) head.size()));
        // A request line has a method, a target and a version; with fewer than three parts the
        // request is dropped.
        auto parts = juce::StringArray::fromTokens (lines[0], " ", {});

        if (parts.size() < 3)
            return false;

        request.method = parts[0];
        auto target = parts[1];

        // Clients may send a whole URL as the target, as they do to a proxy. After http: the
        // slashes stand at 5 and 6, so the search starts at 7, behind them, and finds the slash
        // that opens the path; without one the path is /.
        if (target.startsWithIgnoreCase ("http://") || target.startsWithIgnoreCase ("https://"))
        {
            const auto pathStart = target.indexOfChar (target.indexOf ("//") + 2, '/');
            target = pathStart < 0 ? juce::String ("/") : target.substring (pathStart);
        }

        // /a?b=1 gives the path /a and the query b=1; without a question mark the query is empty.
        // Routes match on the path alone.
        request.path = target.upToFirstOccurrenceOf ("?", false, false);
        request.query = target.fromFirstOccurrenceOf ("?", false, false);

        for (int i = 1; i < lines.size(); ++i)
        {
            const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim();

            if (name.isEmpty())
                continue;

            const auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
            // A header sent twice, with the values a and b, is kept as one: a, b.
            const auto earlier = request.headers[name];
            request.headers.set (name, earlier.isEmpty() ? value : earlier + ", " + value);
        }

        // Such a client holds its body back until it gets this line, so it has to go out before
        // the body is read. 25 is the length of the text with both line ends.
        if (request.headers["Expect"].equalsIgnoreCase ("100-continue"))
            sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n", 25);

        // Comes before Content-Length because chunked coding takes precedence when a request has
        // both.
        if (request.headers["Transfer-Encoding"].containsIgnoreCase ("chunked"))
        {
            for (;;)
            {
                std::string sizeLine;

                if (! reader.readUntil ("\r\n", sizeLine))
                    return false;

                // Chunk sizes are hexadecimal and may carry an extension: 1a;x=y means 26 bytes.
                const auto size = (size_t) juce::String (sizeLine).upToFirstOccurrenceOf (";", false, false).trim().getHexValue64();

                if (size == 0)
                {
                    std::string trailer;

                    // Trailer lines may follow the last chunk, up to an empty line. With no
                    // trailers the first line read is already that empty one.
                    do
                    {
                        if (! reader.readUntil ("\r\n", trailer))
                            return false;
                    }
                    while (! trailer.empty());

                    return true;
                }

                juce::MemoryBlock ignoredEnd;

                // A line end of 2 bytes follows each chunk and is not counted in its size; left in
                // the buffer, it would be taken for the next size line.
                if (! reader.readExactly (size, request.body) || ! reader.readExactly (2, ignoredEnd))
                    return false;
            }
        }

        // A missing header reads as 0, which means a request without a body.
        const auto length = request.headers["Content-Length"].getLargeIntValue();
        return length <= 0 || reader.readExactly ((size_t) length, request.body);
    }

    LoopbackHttpServer::Response LoopbackHttpServer::findResponse (const Request& request)
    {
        Handler handler;

        {
            std::lock_guard<std::mutex> guard (lock);
            auto found = routes.find (makeKey (request.method, request.path));

            // The exact method goes first, so a * route answers only the methods that have no
            // route of their own.
            if (found == routes.end())
                found = routes.find (makeKey ("*", request.path));

            if (found != routes.end())
                handler = found->second;
        }

        // Called on a copy and without the lock: a handler may use the server's own methods, a
        // slow one holds up no other connection, and removing the route meanwhile does not touch
        // it.
        if (handler != nullptr)
            return handler (request);

        // An unknown path gets a reply rather than a closed connection, and its request has been
        // recorded by then.
        Response notFound;
        notFound.status = 404;
        notFound.headers.set ("Content-Type", "text/plain; charset=utf-8");
        notFound.body.append ("no route", 8);
        return notFound;
    }

    // True when the server stops or the peer closes the connection; false
    // when the time (-1: none) passes first. Anything the peer still sends is
    // read and dropped.
    bool LoopbackHttpServer::waitForStopOrPeer (int socket, int timeoutMs)
    {
        // Fixed once, so that interruptions and dropped input do not start the time again: with
        // 2000 ms and data after 500, the next poll waits 1500.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        for (;;)
        {
            int wait = -1;

            if (timeoutMs >= 0)
            {
                const auto now = juce::Time::getMillisecondCounter();

                // A timeout of 0 ends here, before any poll.
                if (now >= end)
                    return false;

                wait = (int) (end - now);
            }

            pollfd fds[2] = { { socket, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

            if (::poll (fds, 2, wait) < 0)
            {
                if (errno == EINTR)
                    continue;

                // A failed poll counts as the end of the connection, so callers stop sending.
                return true;
            }

            if (fds[1].revents != 0)
                return true;

            if (fds[0].revents != 0)
            {
                char ignored[4096];
                const auto received = ::recv (socket, ignored, sizeof (ignored), 0);

                // Zero is the peer's orderly close and an error its loss. An interrupted recv is
                // neither and goes round again.
                if (received == 0 || (received < 0 && errno != EINTR))
                    return true;
            }
        }
    }
}
