/*
 * Checks LoopbackHttpServer over plain sockets, so that the tests control each byte of a request
 * and see each byte of the reply. exchange() sends one request and collects text until the server
 * closes or stays silent too long. The tests compare that text and, where needed, what the server
 * recorded. The last test destroys the server while two clients on other threads still wait.
 */
#include <gtest/gtest.h>

#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

// The test server's own behaviour, where the framework's client cannot show it.
namespace
{
    using testing_support::LoopbackHttpServer;

    // Sends raw bytes and reads the whole reply (the server closes after it).
    std::string exchange (int port, const std::string& bytes, int timeoutMs = 3000)
    {
        const auto client = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);

        if (::connect (client, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (client);
            // Differs from the empty string, which means the connection was made but closed
            // without a reply. StoppingEndsConnectionsThatWaitOrAreNeverAnswered relies on that
            // difference.
            return "<no connection>";
        }

        ::send (client, bytes.data(), bytes.size(), MSG_NOSIGNAL);

        std::string reply;
        pollfd fd { client, POLLIN, 0 };

        // The time-out applies to each wait, not to the whole exchange. When it runs out, whatever
        // has arrived so far is returned.
        while (::poll (&fd, 1, timeoutMs) > 0)
        {
            char chunk[4096];
            const auto received = ::recv (client, chunk, sizeof (chunk), 0);

            // Zero means the server closed the connection, the normal end of a reply; a negative
            // value is an error. Both end the reading.
            if (received <= 0)
                break;

            reply.append (chunk, (size_t) received);
        }

        ::close (client);
        return reply;
    }

    // The body comes in chunks of 5 and 6 bytes, "hello" and " world", joined to 11 bytes. The ";
    // ext" after the second size must be ignored, and the header name is found in lower case.
    TEST (LoopbackHttpServer, RecordsMethodPathQueryHeadersAndAChunkedBody)
    {
        LoopbackHttpServer server;
        server.addText ("PUT", "/upload", "stored", 201);

        const auto reply = exchange (server.getPort(),
                                     "PUT /upload?id=7 HTTP/1.1\r\nHost: x\r\nX-Test: one\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "5\r\nhello\r\n6; ext\r\n world\r\n0\r\n\r\n");

        EXPECT_EQ (reply.substr (0, reply.find ("\r\n")), "HTTP/1.1 201 Created");
        EXPECT_EQ (reply.substr (reply.size() - 6), "stored");

        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "PUT");
        EXPECT_EQ (requests[0].path, "/upload");
        EXPECT_EQ (requests[0].query, "id=7");
        EXPECT_EQ (requests[0].headers["x-test"], "one");
        EXPECT_EQ (requests[0].getBodyText(), "hello world");
    }

    TEST (LoopbackHttpServer, AnswersContinueAndReadsTheAnnouncedLength)
    {
        LoopbackHttpServer server;
        // The "*" stands for any method, and the echo shows exactly which bytes the server took as
        // the body.
        server.addHandler ("*", "/echo", [] (const LoopbackHttpServer::Request& request)
        {
            LoopbackHttpServer::Response response;
            response.body = request.body;
            return response;
        });

        const auto reply = exchange (server.getPort(),
                                     "POST /echo HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\nabcd");

        // The interim reply is 21 characters plus two line ends, 25 in all, and must come before
        // the final one. This client sends its body without waiting for it.
        EXPECT_EQ (reply.substr (0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
        EXPECT_NE (reply.find ("HTTP/1.1 200 OK"), std::string::npos);
        EXPECT_EQ (reply.substr (reply.size() - 4), "abcd");
    }

    TEST (LoopbackHttpServer, UnknownRoutesGet404AndHeadGetsNoBody)
    {
        LoopbackHttpServer server;
        server.addText ("HEAD", "/page", "body");

        const auto missing = exchange (server.getPort(), "GET /nothing HTTP/1.1\r\n\r\n");
        EXPECT_EQ (missing.substr (0, missing.find ("\r\n")), "HTTP/1.1 404 Not Found");

        const auto head = exchange (server.getPort(), "HEAD /page HTTP/1.1\r\n\r\n");
        EXPECT_NE (head.find ("Content-Length: 4"), std::string::npos);
        // The announced length is that of "body", 4, but the reply must end with the blank line
        // after the headers.
        EXPECT_EQ (head.substr (head.size() - 4), "\r\n\r\n");
    }

    TEST (LoopbackHttpServer, StoppingEndsConnectionsThatWaitOrAreNeverAnswered)
    {
        std::string silentReply, slowReply;
        // Declared outside the block so that the threads outlive the server and can be joined
        // after it is gone. The replies are read only after the joins.
        std::thread silent, slow;

        {
            LoopbackHttpServer server;
            server.addSilentRoute ("GET", "/silent");
            server.addText ("GET", "/slow", "late", 200, 600000);

            const auto port = server.getPort();
            // port is captured by value because it belongs to the inner block, which may end while
            // the thread still runs.
            silent = std::thread ([&, port] { silentReply = exchange (port, "GET /silent HTTP/1.1\r\n\r\n", 600000); });
            slow = std::thread ([&, port] { slowReply = exchange (port, "GET /slow HTTP/1.1\r\n\r\n", 600000); });

            // Both requests must have arrived before the block ends; otherwise a client might find
            // no server at all and return "<no connection>".
            EXPECT_TRUE (server.waitForRequests (2));
        }

        silent.join();
        slow.join();

        // The clients would wait ten minutes, the slow route too, far past
        // ctest's time-out: only the stop ended them.
        EXPECT_EQ (silentReply, "");
        EXPECT_EQ (slowReply, "") << "a stopped server sends nothing more";
    }
}
