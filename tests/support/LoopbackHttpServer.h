#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support
{
    /** A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, so that
        requests to the maker's servers never leave the machine.

        Routes are scripted by method and path (the path without its query):
        a status, headers and a body, optionally after a delay, as a redirect
        to another address, or never answered at all (to test time-outs).
        A request without a route gets 404 "no route". Every request is
        recorded (method, path, query, headers, body) before it is answered,
        with how much of the reply's body has gone out and whether the reply
        has ended.
        Each reply closes its connection.

        Threads: the server accepts on its own thread and answers each
        connection on a thread of its own, where handlers run too (several at
        once when requests overlap). Routes may be added and requests read from
        any thread while it runs; the destructor stops every connection at
        once, also those waiting in a delay or never answered.
    */
    class LoopbackHttpServer
    {
    public:
        struct Request
        {
            juce::String method, path, query;       // query without the "?"
            juce::StringPairArray headers;          // names compared ignoring case
            juce::MemoryBlock body;
            juce::int64 bodyBytesSent = 0;          // of the reply's body so far
            bool replyEnded = false;                // sent whole, or the peer left
            std::uint64_t serial = 0;

            juce::String getBodyText() const        { return body.toString(); }
        };

        struct Response
        {
            int status = 200;
            juce::StringPairArray headers;          // Content-Length and Connection are added
            juce::MemoryBlock body;
            int delayMs = 0;                        // wait this long before answering
            bool neverAnswer = false;               // read the request, then stay silent
            juce::int64 declaredLength = -1;        // Content-Length to claim instead of the body's size
            int trickleBytes = 0;                   // send the body in pieces this large ...
            int trickleIntervalMs = 0;              // ... one every interval (the peer may leave)
        };

        using Handler = std::function<Response (const Request&)>;

        /** Binds and starts listening; throws std::runtime_error when no socket could be had. */
        LoopbackHttpServer();
        ~LoopbackHttpServer();

        int getPort() const noexcept                { return port; }
        /** "http://127.0.0.1:<port>", without a trailing "/". */
        juce::String getRoot() const;
        /** The root followed by the path (and query), e.g. getUrl ("/time/"). */
        juce::URL getUrl (const juce::String& pathAndQuery) const;

        //==============================================================================
        /** The method "*" matches any method; a later route for the same method
            and path replaces an earlier one. */
        void addRoute (const juce::String& method, const juce::String& path, const Response& response);
        void addHandler (const juce::String& method, const juce::String& path, Handler handler);

        /** A text reply (Content-Type "text/plain; charset=utf-8" unless the headers say otherwise). */
        void addText (const juce::String& method, const juce::String& path, const juce::String& body,
                      int status = 200, int delayMs = 0);

        /** Answers with the status and "Location: <target>"; a target that starts
            with "/" is on this server. */
        void addRedirect (const juce::String& method, const juce::String& path, const juce::String& target, int status = 302);

        /** Reads the request and never answers. */
        void addSilentRoute (const juce::String& method, const juce::String& path);

        /** Answers with n bytes of patternBytes, bytesPerPiece at a time, one
            piece every intervalMs. */
        void addTrickle (const juce::String& method, const juce::String& path, size_t n, int bytesPerPiece, int intervalMs);

        void removeAllRoutes();

        //==============================================================================
        std::vector<Request> getRequests() const;
        /** The requests for one path (any method), oldest first. */
        std::vector<Request> getRequestsFor (const juce::String& path) const;
        int countRequests() const;
        void clearRequests();

        /** Waits until at least count requests have been recorded; false after the time-out. */
        bool waitForRequests (int count, int timeoutMs = 5000) const;

    private:
        void acceptLoop();
        void serveConnection (int socket);
        bool readRequest (int socket, Request& request);
        Response findResponse (const Request& request);
        bool waitForStopOrPeer (int socket, int timeoutMs);
        static juce::String makeKey (const juce::String& method, const juce::String& path);

        int listenSocket = -1;
        int stopPipe[2] = { -1, -1 };
        int port = 0;

        mutable std::mutex lock;
        mutable std::condition_variable requestArrived;
        std::map<juce::String, Handler> routes;     // "METHOD path"
        std::vector<Request> requests;
        std::uint64_t nextSerial = 0;
        std::vector<std::thread> connections;

        std::thread acceptThread;

        JUCE_DECLARE_NON_COPYABLE (LoopbackHttpServer)
    };
}
