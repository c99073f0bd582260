#include "Rtsp.h"

#ifdef SENSORCTL_PICTURE
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace sensorctl::serve {

namespace {

// The role every authenticated user gets: it may open and build the stream.
constexpr const char* kRole = "viewer";

// The shared pipeline: the appsrc keeps at most two frames and drops the oldest, so a pipeline
// that takes none never holds the feeder.
std::string launchLine() {
    return "( appsrc name=src is-live=true format=time max-buffers=2 "
           "leaky-type=downstream caps=image/jpeg,width=" +
           std::to_string(kRtspWidth) + ",height=" + std::to_string(kRtspHeight) +
           ",framerate=" + std::to_string(kRtspFps) + "/1 ! rtpjpegpay name=pay0 pt=26 )";
}

bool wildcard(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::";
}

std::string uriHost(const std::string& host) {
    const bool bare = host.find(':') != std::string::npos && host.front() != '[';
    return bare ? "[" + host + "]" : host;
}

std::string peerOf(const GstRTSPContext* ctx) {
    GstRTSPConnection* connection =
        ctx->client != nullptr ? gst_rtsp_client_get_connection(ctx->client) : nullptr;
    const gchar* ip = connection != nullptr ? gst_rtsp_connection_get_ip(connection) : nullptr;
    return ip != nullptr ? ip : "";
}

// GStreamer's digest check under the server's failed-login brake: a request with credentials
// from an address the brake holds back is refused unchecked, and a wrong one counts against
// its address, as the console's and the ONVIF logins do.
struct BrakedAuth {
    GstRTSPAuth parent;
    const onvif::LoginLimit* limit;
};
struct BrakedAuthClass {
    GstRTSPAuthClass parent;
};
G_DEFINE_TYPE(BrakedAuth, braked_auth, GST_TYPE_RTSP_AUTH)

gboolean brakedAuthenticate(GstRTSPAuth* auth, GstRTSPContext* ctx) {
    const onvif::LoginLimit& limit = *reinterpret_cast<BrakedAuth*>(auth)->limit;
    gchar* credentials = nullptr;
    const bool presented = ctx->request != nullptr &&
                           gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION,
                                                       &credentials, 0) == GST_RTSP_OK;
    const std::string peer = peerOf(ctx);
    if (presented && limit.admits && !limit.admits(peer)) return FALSE;
    const gboolean checked = GST_RTSP_AUTH_CLASS(braked_auth_parent_class)->authenticate(auth, ctx);
    if (presented && limit.record) limit.record(peer, ctx->token != nullptr);
    return checked;
}

void braked_auth_class_init(BrakedAuthClass* type) {
    type->parent.authenticate = brakedAuthenticate;
}

void braked_auth_init(BrakedAuth* auth) {
    auth->limit = nullptr;
}

}  // namespace

// Feeds the appsrc of the prepared pipeline, one frame every 1/kRtspFps s while there is one;
// nothing is rendered while no client plays. The frames are rendered outside every lock of
// the controller (the picture reads the ISP through the simulation's accessors).
class Feeder {
  public:
    Feeder(JpegFrames frames, std::atomic<std::size_t>& frameBytes)
        : m_frames(std::move(frames)), m_frameBytes(frameBytes) {
        m_thread = std::thread([this] { run(); });
    }
    ~Feeder() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_source != nullptr) gst_object_unref(m_source);
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // The appsrc of the pipeline just built (its reference passes here), or none.
    void feed(GstElement* source) {
        GstElement* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old = m_source;
            m_source = source;
        }
        if (old != nullptr) gst_object_unref(old);
        m_wake.notify_all();
    }

  private:
    void run() {
        const auto interval = std::chrono::microseconds(1000000 / kRtspFps);
        auto due = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_source != nullptr; });
            if (m_stop) return;
            GstElement* source = GST_ELEMENT(gst_object_ref(m_source));
            lock.unlock();
            push(source);
            gst_object_unref(source);
            lock.lock();
            // After a slow frame or an idle time, the frame of now rather than a backlog.
            due = std::max(due + interval, std::chrono::steady_clock::now());
            m_wake.wait_until(lock, due, [this] { return m_stop; });
        }
    }

    void push(GstElement* source) {
        const GstClockTime pts = frameTime(source);
        if (pts == GST_CLOCK_TIME_NONE) return;  // not playing yet
        const std::vector<std::uint8_t> jpeg = m_frames();
        if (jpeg.empty()) return;
        m_frameBytes = jpeg.size();
        GstBuffer* buffer = gst_buffer_new_memdup(jpeg.data(), jpeg.size());
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DURATION(buffer) = kFrameTime;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }

    // The frame's time in the pipeline: its running time now, on the grid of the frame rate,
    // later than the last one's, so that players see the exact rate rather than the feeder's
    // wake-up jitter.
    GstClockTime frameTime(GstElement* source) {
        GstClock* clock = gst_element_get_clock(source);
        if (clock == nullptr) return GST_CLOCK_TIME_NONE;
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(source);
        gst_object_unref(clock);
        GstClockTime pts = now / kFrameTime * kFrameTime;
        // Only a frame that falls into the last one's slot moves on; a pipeline that started
        // again (its running time from 0) starts afresh.
        const bool sameSlot = m_lastPts != GST_CLOCK_TIME_NONE && pts <= m_lastPts &&
                              m_lastPts - pts < 2 * kFrameTime;
        if (sameSlot) pts = m_lastPts + kFrameTime;
        m_lastPts = pts;
        return pts;
    }

    static constexpr GstClockTime kFrameTime = GST_SECOND / kRtspFps;

    JpegFrames m_frames;
    std::atomic<std::size_t>& m_frameBytes;
    GstClockTime m_lastPts = GST_CLOCK_TIME_NONE;  // the feeder's thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    GstElement* m_source = nullptr;
    std::thread m_thread;
};

struct RtspServer::Impl {
    onvif::LoginLimit limit;
    GstRTSPServer* server = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GSource* listener = nullptr;
    std::thread loopThread;
    // The feeder and the media it feeds, for the GStreamer threads that prepare and take
    // down pipelines: a media is held, with its signal, until it is taken down or the server
    // stops, so that no signal comes after the feeder went.
    std::mutex fedMutex;
    std::unique_ptr<Feeder> feeder;
    GstRTSPMedia* fed = nullptr;
    std::string host;
    int port = 0;
    std::atomic<std::size_t> frameBytes{0};

    static void mediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        GstElement* bin = gst_rtsp_media_get_element(media);
        GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
        gst_object_unref(bin);
        GstRTSPMedia* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(impl->fedMutex);
            if (!impl->feeder || source == nullptr) {
                if (source != nullptr) gst_object_unref(source);
                return;
            }
            old = impl->release();
            impl->fed = GST_RTSP_MEDIA(g_object_ref(media));
            g_signal_connect(media, "unprepared", G_CALLBACK(mediaUnprepared), impl);
            impl->feeder->feed(source);
        }
        if (old != nullptr) g_object_unref(old);
    }
    static void mediaUnprepared(GstRTSPMedia* media, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        GstRTSPMedia* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(impl->fedMutex);
            if (media != impl->fed) return;
            old = impl->release();
            if (impl->feeder) impl->feeder->feed(nullptr);
        }
        g_object_unref(old);
    }
    // Under fedMutex: the fed media without its signal, for the caller to unreference outside
    // the lock.
    GstRTSPMedia* release() {
        GstRTSPMedia* old = fed;
        if (old != nullptr) g_signal_handlers_disconnect_by_data(old, this);
        fed = nullptr;
        return old;
    }
    // Sessions whose client went without a TEARDOWN end after their timeout (60 s).
    static gboolean cleanSessions(gpointer data) {
        GstRTSPSessionPool* pool =
            gst_rtsp_server_get_session_pool(static_cast<GstRTSPServer*>(data));
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
        return G_SOURCE_CONTINUE;
    }
    // A player keeps its RTSP connection while it plays: the sessions a connection made go
    // when it closes (a player killed, a machine gone) rather than after their timeout, so
    // that they do not hold the places of the session limit. The client forgets its sessions
    // before it says it closed, so it is told to keep a list.
    static constexpr const char* kSessions = "sensorctl-sessions";
    static void clientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
        g_signal_connect(client, "new-session", G_CALLBACK(newSession), nullptr);
        g_signal_connect(client, "closed", G_CALLBACK(clientClosed), data);
    }
    static void newSession(GstRTSPClient* client, GstRTSPSession* session, gpointer) {
        auto* sessions = static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(client), kSessions));
        if (sessions == nullptr) {
            sessions = g_ptr_array_new_with_free_func(g_object_unref);
            g_object_set_data_full(G_OBJECT(client), kSessions, sessions, [](gpointer list) {
                g_ptr_array_unref(static_cast<GPtrArray*>(list));
            });
        }
        g_ptr_array_add(sessions, g_object_ref(session));
    }
    static void clientClosed(GstRTSPClient* client, gpointer data) {
        auto* sessions = static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(client), kSessions));
        if (sessions == nullptr) return;
        GstRTSPSessionPool* pool =
            gst_rtsp_server_get_session_pool(static_cast<Impl*>(data)->server);
        for (guint i = 0; i < sessions->len; ++i) {
            gst_rtsp_session_pool_remove(pool, GST_RTSP_SESSION(g_ptr_array_index(sessions, i)));
        }
        g_object_unref(pool);
        g_object_set_data(G_OBJECT(client), kSessions, nullptr);
    }
    static GstRTSPFilterResult dropClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
        return GST_RTSP_FILTER_REMOVE;
    }
    // On the loop's thread: every client goes, then the loop ends.
    static gboolean end(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        gst_rtsp_server_client_filter(impl->server, dropClient, nullptr);
        g_main_loop_quit(impl->loop);
        return G_SOURCE_REMOVE;
    }
};

RtspServer::RtspServer(const std::string& user, const std::string& password,
                       onvif::LoginLimit limit)
    : m_impl(std::make_unique<Impl>()) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
    Impl& impl = *m_impl;
    impl.limit = std::move(limit);
    impl.server = gst_rtsp_server_new();
    impl.context = g_main_context_new();
    impl.loop = g_main_loop_new(impl.context, FALSE);

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launchLine().c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_add_role(factory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
    g_signal_connect(factory, "media-configure", G_CALLBACK(Impl::mediaConfigure), &impl);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(impl.server);
    gst_rtsp_mount_points_add_factory(mounts, kRtspPath, factory);
    g_object_unref(mounts);

    // Digest only: the password never crosses the wire.
    auto* braked = static_cast<BrakedAuth*>(g_object_new(braked_auth_get_type(), nullptr));
    braked->limit = &impl.limit;
    GstRTSPAuth* auth = &braked->parent;
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_set_realm(auth, "sensorctl");
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
    gst_rtsp_auth_add_digest(auth, user.c_str(), password.c_str(), token);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(impl.server, auth);
    g_object_unref(auth);

    // The clients' requests are handled on the server's own loop, whose thread stop() joins,
    // so that none runs once the server is gone; they are few and short (the stream's packets
    // are sent by the pipeline's threads).
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(impl.server);
    gst_rtsp_thread_pool_set_max_threads(threads, 0);
    g_object_unref(threads);
    g_signal_connect(impl.server, "client-connected", G_CALLBACK(Impl::clientConnected), &impl);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(impl.server);
    gst_rtsp_session_pool_set_max_sessions(pool, kMaxRtspSessions);
    g_object_unref(pool);
}

RtspServer::~RtspServer() {
    stop();
    g_object_unref(m_impl->server);
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
}

bool RtspServer::start(JpegFrames frames, const std::string& host, int port, std::string& why) {
    Impl& impl = *m_impl;
    gst_rtsp_server_set_address(impl.server, host.c_str());
    gst_rtsp_server_set_service(impl.server, std::to_string(port).c_str());
    GError* error = nullptr;
    impl.listener = gst_rtsp_server_create_source(impl.server, nullptr, &error);
    if (impl.listener == nullptr) {
        why = error != nullptr ? error->message : "cannot listen";
        g_clear_error(&error);
        return false;
    }
    impl.host = host;
    impl.port = gst_rtsp_server_get_bound_port(impl.server);
    // One frame now, for the bitrate that ONVIF reports before anyone played.
    impl.frameBytes = frames().size();
    {
        std::lock_guard<std::mutex> lock(impl.fedMutex);
        impl.feeder = std::make_unique<Feeder>(std::move(frames), impl.frameBytes);
    }
    g_source_attach(impl.listener, impl.context);
    GSource* cleaner = g_timeout_source_new_seconds(2);
    g_source_set_callback(cleaner, Impl::cleanSessions, impl.server, nullptr);
    g_source_attach(cleaner, impl.context);
    g_source_unref(cleaner);
    impl.loopThread = std::thread([&impl] {
        g_main_context_push_thread_default(impl.context);
        g_main_loop_run(impl.loop);
        g_main_context_pop_thread_default(impl.context);
    });
    return true;
}

bool RtspServer::serving() const {
    return m_impl->listener != nullptr;
}

int RtspServer::port() const {
    return m_impl->port;
}

onvif::VideoStream RtspServer::describe(const std::string& host) const {
    onvif::VideoStream stream;
    stream.encoding = "JPEG";
    stream.width = kRtspWidth;
    stream.height = kRtspHeight;
    stream.fps = kRtspFps;
    stream.kbps = static_cast<int>(m_impl->frameBytes.load() * 8 * kRtspFps / 1000);
    if (serving()) {
        stream.uri = "rtsp://" + uriHost(wildcard(m_impl->host) ? host : m_impl->host) + ":" +
                     std::to_string(m_impl->port) + kRtspPath;
    }
    return stream;
}

void RtspServer::stop() {
    Impl& impl = *m_impl;
    if (impl.listener == nullptr) return;
    g_main_context_invoke(impl.context, Impl::end, &impl);
    impl.loopThread.join();
    g_source_destroy(impl.listener);
    g_source_unref(impl.listener);
    impl.listener = nullptr;
    std::unique_ptr<Feeder> feeder;
    GstRTSPMedia* fed = nullptr;
    {
        std::lock_guard<std::mutex> lock(impl.fedMutex);
        feeder.swap(impl.feeder);
        fed = impl.release();
    }
    if (fed != nullptr) g_object_unref(fed);
    feeder.reset();
}

}  // namespace sensorctl::serve

#else

namespace sensorctl::serve {

// Without the picture there is nothing to stream: a server that serves nothing.
struct RtspServer::Impl {};

RtspServer::RtspServer(const std::string&, const std::string&, onvif::LoginLimit) {}
RtspServer::~RtspServer() = default;
bool RtspServer::start(JpegFrames, const std::string&, int, std::string&) {
    return true;
}
bool RtspServer::serving() const {
    return false;
}
int RtspServer::port() const {
    return 0;
}
onvif::VideoStream RtspServer::describe(const std::string&) const {
    return {};
}
void RtspServer::stop() {}

}  // namespace sensorctl::serve

#endif
