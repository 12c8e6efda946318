/*
 * Exercises the sync HTTP layer against a local simulated sync server. The gzip body builder is
 * checked against zlib and the server's own gunzip. QNavWebResponse posts are checked for request
 * shape, status handling, failure paths, time-outs and the event pumping of their wait.
 * CHttpsDownloader and CHttpGet are checked for saving, progress-based time-outs and error texts.
 * Each test gets a fresh temporary device root and server from SetUp, with logging switched on by
 * betaserver.ini. Results are read back from files under the device Log folder, which
 * ce::resolvePath maps to host paths.
 */
#include "wifi/sync/chttpget.h"
#include "wifi/sync/chttpsdownloader.h"
#include "wifi/sync/gzipbody.h"
#include "wifi/sync/qnavwebresponse.h"
#include "wifi/sync/responsewait.h"

#include "sim/sync_server/sync_server.h"
#include "tests/support/temp_root.h"
#include "tests/wifi/sync/qt_app.h"

#include "platform/paths.h"
#include "platform/wm.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kivo::sim::HttpResponse;

// Device-side path; the tests reach it on the host through ce::resolvePath or the m_root helpers.
const char kLogDir[] = "/SystemDrive/Falmo/Program/WiFi/Log";
// Where a kept answer body is written; the tests take its absence to mean that a post produced no
// answer.
const char kResponseFile[] = "/SystemDrive/Falmo/Program/WiFi/Log/response.xml";
const char kSoapPath[] = "/v2/SyncService.php";

// The limit of the waits that are meant to time out; the product keeps
// 60000 ms.
constexpr int kTestTimeoutMs = 1000;
// The limit of the waits that are meant to end with an answer: far above
// what an answer from this machine takes however busy it is, so that only
// a transfer that never ends runs into it.
constexpr int kAnswerTimeoutMs = 30000;

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo::test::qtApp();
        // Waits that are meant to succeed get the long limit; each test that expects a time-out
        // lowers it itself.
        kivo::sync::setResponseTimeoutForTesting(kAnswerTimeoutMs);
        // The log() assertions below depend on this file being present.
        m_root.writeFile(std::string(kLogDir) + "/betaserver.ini", ""); // logging on
        // A fatal failure here keeps the test body from running if the server cannot start.
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override
    {
        // Passing 0 clears the override that SetUp and the tests set.
        m_server.stop();
        kivo::sync::setResponseTimeoutForTesting(0);
    }

    QString url(const std::string& path) const { return QString::fromStdString(m_server.baseUrl() + path); }
    bool exists(const std::string& devicePath) const { return std::filesystem::exists(ce::resolvePath(devicePath)); }
    std::string log() const { return m_root.readFile(std::string(kLogDir) + "/WifiLog.txt"); }

    // Keeps serving Qt events for a while, as the GUI thread would.
    static void spin(int ms)
    {
        QElapsedTimer t;
        t.start();
        // Runs for at least ms; the 5 ms sleep keeps the loop from busy-spinning, so the
        // granularity is about 5 ms.
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }

    // resetFinished must come before post, or a finished flag left from the previous post would
    // end the wait at once. The result is waitForFinished's, which the tests read as false on a
    // time-out.
    bool postAndWait(QNavWebResponse& transport, const QStringList& pieces, const std::string& path = kSoapPath)
    {
        transport.resetFinished();
        transport.post(pieces, url(path));
        return transport.waitForFinished();
    }

    kivo::test::TempDeviceRoot m_root;
    kivo::sim::SyncServer m_server;
};

// Negative window bits select raw deflate with no zlib or gzip wrapper, so callers pass only the
// bytes between the gzip header and trailer.
std::string inflateRaw(const std::string& deflate)
{
    z_stream zs {};
    EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflate.data()));
    zs.avail_in = uInt(deflate.size());
    // 1 << 20 = 1048576 bytes, enough for the largest sample (100009 bytes); a larger input would
    // not reach Z_STREAM_END in this single Z_FINISH call.
    std::string out(1 << 20, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // total_out is the count actually produced, so the buffer is trimmed to the inflated data.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(GzipBody, FramingAndChecksumsMatchZlib)
{
    EXPECT_EQ(kivo::sync::gzipCrc32("123456789"), 0xCBF43926u);
    // The samples cover empty, one byte, short XML, and 100000 'z' plus 9 bytes that include a NUL
    // and high bytes; the explicit length 9 keeps the embedded NUL.
    const QByteArray samples[] = { QByteArray(), QByteArray("a"), QByteArray("<soapenv:Envelope/>"),
        QByteArray(100000, 'z') + QByteArray("\x00\xFF\x80 tail", 9) };
    for (const QByteArray& data : samples) {
        SCOPED_TRACE(data.size());
        const QByteArray gz = kivo::sync::gzipCompress(data);
        // The 10-byte header checked below plus the 8-byte trailer (CRC, then size) give 18, so
        // even empty input must carry both.
        ASSERT_GE(gz.size(), 18);
        EXPECT_EQ(gz.left(10), QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10));
        // The last 4 bytes are the input length, little-endian.
        EXPECT_EQ(gz.right(4), kivo::sync::littleEndian32(uint32_t(data.size())));
        EXPECT_EQ(gz.mid(gz.size() - 8, 4), kivo::sync::littleEndian32(kivo::sync::gzipCrc32(data)));
        // mid(10, size - 18) strips header and trailer, leaving the deflate stream that must
        // inflate back to the input.
        EXPECT_EQ(inflateRaw(gz.mid(10, gz.size() - 18).toStdString()), data.toStdString());
        if (!data.isEmpty()) { // the same stream as zlib's default level gives
            // qCompress output is a 4-byte length, a 2-byte zlib header, the deflate data and a
            // 4-byte checksum, so mid(6, size - 10) keeps only the deflate data.
            const QByteArray zlibData = qCompress(data, -1);
            EXPECT_EQ(gz.mid(10, gz.size() - 18), zlibData.mid(6, zlibData.size() - 10));
        }
        std::string unpacked;
        // A cross-check with the server side's own decoder.
        EXPECT_TRUE(kivo::sim::gunzip(gz.toStdString(), &unpacked));
        EXPECT_EQ(unpacked, data.toStdString());
    }
}

TEST_F(HttpTransportTest, PostSendsTheGzipBodyWithTheListedHeaders)
{
    const std::string answer = "<SOAP-ENV:Envelope><SOAP-ENV:Body/></SOAP-ENV:Envelope>";
    m_server.scriptNext(HttpResponse::text(200, answer));
    const QStringList pieces = { "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>",
        QString::fromUtf8("\xC3\xA9\xE4\xB8\xAD"), QString(70000, 'x'), "</a>" };
    QNavWebResponse transport("/SystemDrive");
    ASSERT_TRUE(postAndWait(transport, pieces));

    ASSERT_EQ(m_server.requestCount(), 1u);
    const kivo::sim::HttpRequest request = m_server.requests()[0];
    // Joined with no separator, as the expected body.
    const std::string envelope = pieces.join("").toUtf8().toStdString();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kSoapPath);
    // bodyDecoded means the server could gunzip the body; body is the result.
    EXPECT_TRUE(request.bodyDecoded);
    EXPECT_EQ(request.body, envelope);
    ASSERT_GE(request.rawBody.size(), 18u);
    EXPECT_EQ(request.rawBody.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10));
    EXPECT_EQ(request.rawBody.substr(request.rawBody.size() - 4),
        kivo::sync::littleEndian32(uint32_t(envelope.size())).toStdString());

    // Only the host, with no port, although the server listens on the port in baseUrl.
    EXPECT_EQ(request.header("Host"), "127.0.0.1");
    EXPECT_EQ(request.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.header("User-Agent"),
        "Mozilla/4.0 (compatible; MSIE 6.0; MS Web Services Client Protocol 2.0.50727.3082)");
    EXPECT_EQ(request.header("Connection"), "Keep-Alive");
    EXPECT_EQ(request.header("Expect"), "100-continue");
    // hasHeader tells a present-but-empty SOAPAction from a missing one.
    EXPECT_TRUE(request.hasHeader("SOAPAction"));
    EXPECT_EQ(request.header("SOAPAction"), "");
    EXPECT_EQ(request.header("Content-Encoding"), "gzip");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.rawBody.size()));
    std::vector<std::string> names;
    for (const auto& h : request.headers)
        names.push_back(h.first);
    const std::vector<std::string> listed = { "Host", "Content-Type", "User-Agent", "Connection", "Expect",
        "SOAPAction", "Content-Encoding", "Content-Length" };
    ASSERT_GE(names.size(), listed.size());
    // The first eight headers must be exactly these names, in this order; any extra headers may
    // only follow them.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(listed.size())), listed);

    EXPECT_EQ(m_root.readFile(kResponseFile), answer);
    // The 4 matches the number of pieces in the list, not the envelope's byte size.
    EXPECT_NE(log().find(" - content len: 4\r\n"), std::string::npos);
    EXPECT_NE(
        log().find(" - contentzipped len: " + std::to_string(request.rawBody.size()) + "\r\n"), std::string::npos);
}

TEST_F(HttpTransportTest, RequestLineCarriesOnlyThePath)
{
    // Strips the scheme to get host:port, so each URL variant below can rebuild it with a
    // different prefix.
    const std::string hostPort = m_server.baseUrl().substr(std::string("http://").size());
    const std::string urls[] = {
        "http://" + hostPort + kSoapPath + "?wsdl=1&x=2#part", "http://user:secret@" + hostPort + kSoapPath,
        "soap://" + hostPort + kSoapPath, // any scheme but https is plain HTTP
    };
    QNavWebResponse transport("/SystemDrive");
    for (const std::string& u : urls) {
        SCOPED_TRACE(u);
        m_server.clearRequests();
        m_server.scriptNext(HttpResponse::text(200, "<ok/>"));
        transport.resetFinished();
        transport.post({ "<x/>" }, QString::fromStdString(u));
        ASSERT_TRUE(transport.waitForFinished());
        ASSERT_EQ(m_server.requestCount(), 1u);
        // The request-target is only the path: no query, fragment or user info reaches it.
        EXPECT_EQ(m_server.requests()[0].target, kSoapPath);
        // User info in the URL is not turned into credentials.
        EXPECT_FALSE(m_server.requests()[0].hasHeader("Authorization"));
        EXPECT_EQ(m_root.readFile(kResponseFile), "<ok/>");
    }
}

TEST_F(HttpTransportTest, StatusDecidesWhetherTheBodyIsTheAnswer)
{
    struct Case {
        int status;
        bool kept;
    } cases[] = { { 200, true }, { 301, true }, { 302, true }, { 303, true }, { 307, true }, { 204, false },
        { 401, false }, { 404, false }, { 500, false }, { 503, false } };
    QNavWebResponse transport("/SystemDrive");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpResponse r = HttpResponse::text(c.status, "<body status=\"" + std::to_string(c.status) + "\"/>");
        // A Location header is present, so any following of redirects would show up as extra
        // requests.
        if (c.status / 100 == 3)
            r.headers.emplace_back("Location", m_server.baseUrl() + "/elsewhere");
        if (c.status == 401) // no credentials are offered
            r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"sync\"");
        m_server.scriptNext(r);
        ASSERT_TRUE(postAndWait(transport, { "<x/>" }));
        EXPECT_TRUE(transport.isFinished());
        EXPECT_EQ(exists(kResponseFile), c.kept);
        if (c.kept) {
            EXPECT_EQ(m_root.readFile(kResponseFile), "<body status=\"" + std::to_string(c.status) + "\"/>");
        }
        const std::string line = " - connect to server error: " + std::to_string(c.status) + "\r\n";
        // The error line naming this status appears exactly when the body is not kept.
        EXPECT_EQ(log().find(line) != std::string::npos, !c.kept) << log();
    }
    // Redirects are not followed.
    EXPECT_EQ(m_server.requestCount(), std::size(cases));
}

TEST_F(HttpTransportTest, TransportFailuresFinishWithoutAnswer)
{
    QNavWebResponse transport("/SystemDrive");
    // A stale answer is pre-seeded so the test shows a failure removes it rather than leaving it
    // behind.
    m_root.writeFile(kResponseFile, "old answer");

    HttpResponse dropped;
    // The server closes the connection without sending any response.
    dropped.closeWithoutAnswer = true;
    m_server.scriptNext(dropped);
    // Even a failed transfer marks the transport finished, so the wait returns true.
    ASSERT_TRUE(postAndWait(transport, { "<x/>" }));
    EXPECT_FALSE(exists(kResponseFile));

    HttpResponse cut = HttpResponse::text(200, std::string(5000, 'a'));
    // Only 100 of the 5000 promised body bytes arrive; a short body counts as no answer.
    cut.closeAfterBodyBytes = 100;
    m_server.scriptNext(cut);
    ASSERT_TRUE(postAndWait(transport, { "<x/>" }));
    EXPECT_FALSE(exists(kResponseFile));

    // Empty, schemeless and host-less URLs; each still ends the wait and leaves no answer.
    for (const char* bad : { "", "not a url", "http:///v2/SyncService.php" }) {
        SCOPED_TRACE(bad);
        // Re-seeded on each pass, because the previous pass must have removed it.
        m_root.writeFile(kResponseFile, "old answer");
        transport.resetFinished();
        transport.post({ "<x/>" }, bad);
        ASSERT_TRUE(transport.waitForFinished());
        EXPECT_FALSE(exists(kResponseFile));
    }

    const std::string closedUrl = m_server.baseUrl();
    // Stopping the server makes the connection itself fail.
    m_server.stop();
    transport.resetFinished();
    transport.post({ "<x/>" }, QString::fromStdString(closedUrl + kSoapPath));
    ASSERT_TRUE(transport.waitForFinished());
    EXPECT_FALSE(exists(kResponseFile));
}

// The answer's file lies on a full disk: links to /dev/full, which takes no data.
TEST_F(HttpTransportTest, AnswerThatCannotBeWrittenWholeIsNoAnswer)
{
    // The Log folder must exist before the link can be made in it.
    std::filesystem::create_directories(ce::resolvePath(kLogDir));
    // Writes through this link fail with "No space left on device".
    std::filesystem::create_symlink("/dev/full", ce::resolvePath(kResponseFile));
    m_server.scriptNext(HttpResponse::text(200, std::string(20000, 'r')));
    QNavWebResponse transport("/SystemDrive");
    ASSERT_TRUE(postAndWait(transport, { "<x/>" }));
    // The link itself is removed after the failed write, not just left pointing at /dev/full.
    EXPECT_FALSE(std::filesystem::is_symlink(ce::resolvePath(kResponseFile)));
    EXPECT_FALSE(exists(kResponseFile));
}

TEST_F(HttpTransportTest, StalledAnswerTimesOutAndItsLateAnswerIsDropped)
{
    QNavWebResponse transport("/SystemDrive");
    HttpResponse late = HttpResponse::text(200, "LATE");
    // 1300 ms, past the 1000 ms limit set next.
    late.delayMs = kTestTimeoutMs + 300;
    m_server.scriptNext(late);
    kivo::sync::setResponseTimeoutForTesting(kTestTimeoutMs);
    EXPECT_FALSE(postAndWait(transport, { "<first/>" }));
    // A timed-out wait leaves the finished flag unset.
    EXPECT_FALSE(transport.isFinished());
    EXPECT_FALSE(exists(kResponseFile));

    // The long limit is restored first, so the second answer is not cut off; the same transport
    // object is reused after its time-out.
    kivo::sync::setResponseTimeoutForTesting(kAnswerTimeoutMs);
    m_server.scriptNext(HttpResponse::text(200, "FRESH"));
    ASSERT_TRUE(postAndWait(transport, { "<second/>" }));
    EXPECT_EQ(m_root.readFile(kResponseFile), "FRESH");

    // Past the moment the first answer would have come.
    transport.resetFinished();
    // The first wait alone takes about 1000 ms, so 600 ms more puts the clock past the 1300 ms at
    // which the late answer was due.
    spin(600);
    EXPECT_EQ(m_root.readFile(kResponseFile), "FRESH");
    // The late answer sets neither the file nor the finished flag.
    EXPECT_FALSE(transport.isFinished());

    HttpResponse stall;
    stall.stall = true;
    m_server.scriptNext(stall);
    kivo::sync::setResponseTimeoutForTesting(kTestTimeoutMs);
    EXPECT_FALSE(postAndWait(transport, { "<third/>" }));
    // The "FRESH" file from the earlier post is gone after a post that gets no answer.
    EXPECT_FALSE(exists(kResponseFile));
}

TEST_F(HttpTransportTest, WaitKeepsServingWindowMessagesAndQtEvents)
{
    int handled = 0;
    ce::HWND window
        = ce::createWindow("SyncWaitTest", "sync wait", [&](ce::HWND, ce::UINT message, ce::WPARAM, ce::LPARAM) {
              // Counts only this message, so the check below shows exactly one delivery.
              if (message == ce::WM_USER + 7)
                  ++handled;
              return ce::LRESULT(0);
          });
    ASSERT_NE(window, nullptr);
    bool timerFired = false;
    // The 10 ms timer can fire only if Qt events are processed during the wait.
    QTimer::singleShot(10, [&] { timerFired = true; });

    HttpResponse stall;
    stall.stall = true;
    m_server.scriptNext(stall);
    QNavWebResponse transport("/SystemDrive");
    kivo::sync::setResponseTimeoutForTesting(kTestTimeoutMs);
    // Pending when the wait begins: only the wait's pump can deliver it.
    ASSERT_TRUE(ce::postMessage(window, ce::WM_USER + 7, 0, 0));
    EXPECT_FALSE(postAndWait(transport, { "<x/>" }));
    // Delivered exactly once, during the wait, since nothing else pumps window messages here.
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(timerFired);
    ce::destroyWindow(window);
}

// The wait sleeps between events: with the product's 60 s limit, only being
// woken by what ends it lets these waits end well before the limit.
TEST_F(HttpTransportTest, WaitIsWokenByAWindowMessageAndByAQtEvent)
{
    kivo::sync::setResponseTimeoutForTesting(0);
    bool flag = false;
    ce::HWND window
        = ce::createWindow("SyncWakeTest", "sync wake", [&](ce::HWND, ce::UINT message, ce::WPARAM, ce::LPARAM) {
              if (message == ce::WM_USER + 9)
                  flag = true;
              return ce::LRESULT(0);
          });
    ASSERT_NE(window, nullptr);
    // Posted from another thread once the wait has begun.
    QTimer::singleShot(0, [window] { std::thread([window] { ce::postMessage(window, ce::WM_USER + 9, 0, 0); }).detach(); });
    QElapsedTimer clock;
    clock.start();
    // waitForFlag takes its start time from clock and returns true once the window procedure sets
    // flag.
    EXPECT_TRUE(kivo::sync::waitForFlag(flag, clock));
    // Ending below the product limit shows the message woke the wait.
    EXPECT_LT(clock.elapsed(), kivo::sync::kResponseTimeoutMs);

    // A queued call from another thread is a Qt event for this one.
    flag = false;
    QObject target;
    // A queued call from another thread becomes an event in target's thread, this one, which only
    // the wait's event processing can run.
    std::thread poster([&] { QMetaObject::invokeMethod(&target, [&] { flag = true; }, Qt::QueuedConnection); });
    clock.restart();
    EXPECT_TRUE(kivo::sync::waitForFlag(flag, clock));
    // Joined after the wait so the thread cannot outlive target and flag.
    poster.join();
    ce::destroyWindow(window);
}

// ---- downloads

class DownloadTest : public HttpTransportTest {
protected:
    void SetUp() override
    {
        HttpTransportTest::SetUp();
        m_files = m_root.path() + "/served";
        std::filesystem::create_directories(m_files);
        // Requests under /tracks/ are answered from files in m_files unless a response is
        // scripted.
        m_server.serveFiles("/tracks/", m_files);
    }
    std::string serve(const std::string& name, size_t size)
    {
        std::string content;
        // Numbered track-point lines are added until the text reaches size, then cut to exactly
        // size, so the last line may be partial.
        for (size_t i = 0; content.size() < size; ++i)
            content += "<trkpt n=\"" + std::to_string(i) + "\"/>\n";
        content.resize(size);
        // Written in binary mode so the file holds exactly the returned bytes.
        std::ofstream(m_files + "/" + name, std::ios::binary) << content;
        return content;
    }
    std::string m_files;
    const std::string m_save = std::string(kLogDir) + "/temp.gpx";
};

TEST_F(DownloadTest, DownloadSavesTheFileAndKeepsTheQuery)
{
    const std::string content = serve("ride.gpx", 300000);
    CHttpsDownloader downloader("/SystemDrive");
    QString error;
    ASSERT_TRUE(downloader.download(url("/tracks/ride.gpx?token=1&x=2"), QString::fromStdString(m_save), error))
        << error.toStdString();
    EXPECT_EQ(m_root.readFile(m_save), content);
    ASSERT_EQ(m_server.requestCount(), 1u);
    // Unlike a QNavWebResponse post, the download keeps the query in the request-target.
    EXPECT_EQ(m_server.requests()[0].target, "/tracks/ride.gpx?token=1&x=2");

    // Without a save path the file lands in the Log folder under its own name.
    CHttpGet get;
    // getFile only starts the transfer; completion is awaited through doneFlag.
    ASSERT_TRUE(get.getFile(url("/tracks/ride.gpx"), QString()));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(kivo::sync::waitForFlag(get.doneFlag(), clock));
    EXPECT_FALSE(get.failed());
    // The file is named after the URL's last path segment.
    EXPECT_EQ(m_root.readFile(std::string(kLogDir) + "/ride.gpx"), content);
}

TEST_F(DownloadTest, SlowTrickleKeepsGoingButSilenceTimesOut)
{
    const std::string content = serve("slow.gpx", 4000);
    // 80 pieces 50 ms apart: the transfer outlasts the limit, so the limit
    // cannot count from the request; and each gap is a sixtieth of the
    // limit, so only a thread starved for seconds could make it silence.
    constexpr int kTrickleLimitMs = 3000;
    kivo::sync::setResponseTimeoutForTesting(kTrickleLimitMs);
    HttpResponse slow = HttpResponse::text(200, content, "application/octet-stream");
    slow.trickleBytes = 50;
    slow.trickleIntervalMs = 50;
    m_server.scriptNext(slow);
    CHttpsDownloader downloader("/SystemDrive");
    QString error;
    EXPECT_TRUE(downloader.download(url("/tracks/slow.gpx"), QString::fromStdString(m_save), error))
        << error.toStdString();
    EXPECT_EQ(m_root.readFile(m_save), content);

    // Silence times out, at the shorter limit.
    kivo::sync::setResponseTimeoutForTesting(kTestTimeoutMs);
    HttpResponse stall;
    stall.stall = true;
    m_server.scriptNext(stall);
    EXPECT_FALSE(downloader.download(url("/tracks/slow.gpx"), QString::fromStdString(m_save), error));
    EXPECT_EQ(error, "Time out.");
    // The save file reads back empty after a time-out.
    EXPECT_EQ(m_root.readFile(m_save), "");

    // Data stops after a first piece: the limit counts from the last progress.
    HttpResponse stuck = HttpResponse::text(200, content, "application/octet-stream");
    stuck.trickleBytes = 1000;
    // After the first 1000 bytes the next piece is 10000 ms away, so the 1000 ms limit runs out
    // counted from that last data.
    stuck.trickleIntervalMs = 10 * kTestTimeoutMs;
    m_server.scriptNext(stuck);
    EXPECT_FALSE(downloader.download(url("/tracks/slow.gpx"), QString::fromStdString(m_save), error));
    EXPECT_EQ(error, "Time out.");
    EXPECT_EQ(m_root.readFile(m_save), "");
}

TEST_F(DownloadTest, FailedDownloadsReportFailure)
{
    serve("ride.gpx", 5000);
    CHttpsDownloader downloader("/SystemDrive");
    QString error;

    // A URL with no path is rejected with this exact text.
    EXPECT_FALSE(downloader.download("http://127.0.0.1", QString::fromStdString(m_save), error));
    EXPECT_EQ(error, "This URL is not a valid value.");

    // An error page is not a track.
    EXPECT_FALSE(downloader.download(url("/tracks/missing.gpx"), QString::fromStdString(m_save), error));
    // A 404 reports its status and saves none of the error page.
    EXPECT_EQ(error, "HTTP status 404");
    EXPECT_EQ(m_root.readFile(m_save), "");

    HttpResponse cut = HttpResponse::text(200, std::string(5000, 'a'));
    cut.closeAfterBodyBytes = 1000;
    m_server.scriptNext(cut);
    EXPECT_FALSE(downloader.download(url("/tracks/ride.gpx"), QString::fromStdString(m_save), error));
    // A cut body reports some error; its text is not fixed.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(m_root.readFile(m_save), "");

    // A full disk: the track cannot be written whole.
    const std::string full = std::string(kLogDir) + "/full.gpx";
    std::filesystem::create_symlink("/dev/full", ce::resolvePath(full));
    EXPECT_FALSE(downloader.download(url("/tracks/ride.gpx"), QString::fromStdString(full), error));
    EXPECT_TRUE(error.startsWith("Cannot write")) << error.toStdString();
    // The error ends with the system's reason text for the failed write.
    EXPECT_TRUE(error.endsWith(": No space left on device")) << error.toStdString();

    // A save file that cannot be made fails at once with the reason:
    // nothing is sent, and no time-out is waited for.
    const struct {
        std::string path;
        const char* reason;
    } unmade[] = {
        { "/SystemDrive/no/such/folder/x.gpx", ": No such file or directory" },
        { std::string(kLogDir) + "/" + std::string(300, 'n') + ".gpx", ": File name too long" },
    };
    for (const auto& c : unmade) {
        const size_t before = m_server.requestCount();
        EXPECT_FALSE(downloader.download(url("/tracks/ride.gpx"), QString::fromStdString(c.path), error));
        EXPECT_TRUE(error.startsWith("Cannot write") && error.endsWith(c.reason)) << error.toStdString();
        // The request count is unchanged, showing no request was sent.
        EXPECT_EQ(m_server.requestCount(), before);
    }
}

} // namespace
