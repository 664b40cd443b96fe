#include "agentpair.h"
#include "childprocess.h"
#include "prometheusserver.h"
#include "replies.h"
#include "securebroker.h"
#include "serverprocess.h"
#include "simprocess.h"
#include "testcertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <crypt.h>
#include <memory>
#include <vector>

namespace {

using SecureBroker::AgentPassword;
using SecureBroker::AgentUser;
using SecureBroker::OwnerOnly;
using SecureBroker::WatcherPassword;
using SecureBroker::WatcherUser;
using SecureBroker::writeFile;

bool mosquittoInstalled()
{
    return !ServerProcess::find(QStringLiteral("mosquitto")).isEmpty()
           && !ServerProcess::find(QStringLiteral("mosquitto_sub")).isEmpty();
}

const QString ScraperUser = QStringLiteral("prometheus");
const QString ScraperPassword = QStringLiteral("scrape me");

// A bcrypt hash of `password` as htpasswd -B makes them, by default at the lowest cost to
// keep the test quick.
QByteArray bcrypt(const QString &password, int cost = 4)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data = {};
    if (!crypt_gensalt_rn("$2y$", cost, nullptr, 0, salt, sizeof salt))
        return {};
    const char *hash = crypt_rn(password.toUtf8().constData(), salt, &data, sizeof data);
    return hash ? QByteArray(hash) : QByteArray();
}

} // namespace

// korvane-agent's secured transports against the real servers: a broker that wants a login
// and speaks TLS, certificates made for each run.
class tst_AgentSecurity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mqttLogin_data();
    void mqttLogin();
    void mqttOverTls_data();
    void mqttOverTls();
    void optionMistakes_data();
    void optionMistakes();
    void secretFilesChecked_data();
    void secretFilesChecked();
    void webConfigChecked_data();
    void webConfigChecked();
    void metricsOverHttps_data();
    void metricsOverHttps();
    void prometheusScrapesOverHttps();
    void clientPortTls_data();
    void clientPortTls();
    void upstreamTls();

private:
    bool startPair(const QStringList &agentArguments, const QString &awaited);
    // A broker that refuses anonymous clients, on a plain and a TLS listener, and on a
    // third one that also wants a client certificate if `certificatePort` is not 0.
    bool startBroker(ServerProcess *broker,
                     quint16 plainPort,
                     quint16 tlsPort,
                     quint16 certificatePort = 0);
    // The retained status under korvane/lab1, as a subscriber with a login sees it.
    QString retainedStatus(const QStringList &connection);
    // A web configuration in the scratch folder: TLS with the lab's server certificate,
    // `extra` lines under tls_server_config, and the scraper's login hashed at `cost`.
    QString writeWebConfig(const QByteArray &extra, int cost = 4);
    quint16 metricsPort();
    // curl's HTTP status for the metrics page, 0 if no HTTP came back.
    int curlStatus(const QStringList &arguments, QByteArray *headers = nullptr);

    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<SimProcess> m_agent;
    QTemporaryDir m_folder;
    TestCertificates m_certificates;
    QString m_agentPasswordFile;
};

namespace {

// korvane-ctl with `arguments`: its exit status, and its standard error in `errors`.
int runCtl(const QStringList &arguments, QString *errors)
{
    ChildProcess ctl;
    ctl.start(QStringLiteral(KORVANE_CTL_PATH), arguments);
    if (!ctl.waitForFinished(60000))
        return -1;
    *errors = QString::fromLocal8Bit(ctl.readAllStandardError());
    return ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
}

} // namespace

void tst_AgentSecurity::initTestCase()
{
    if (!TestCertificates::available())
        QSKIP("openssl is not installed (Debian package openssl)");
    QVERIFY2(m_certificates.makeAuthority(QStringLiteral("lab-ca"))
                 && m_certificates.makeAuthority(QStringLiteral("foreign-ca")),
             qPrintable(m_certificates.errorString()));
    // Each certificate: its authority, its file name, its common name, the days it is good.
    const struct
    {
        const char *authority;
        const char *name;
        const char *commonName;
        int days;
    } issued[] = {
        {"lab-ca", "broker", "localhost", 30},        // the servers': broker, agent
        {"foreign-ca", "impostor", "localhost", 30},  // a server the lab does not know
        {"lab-ca", "operator", "ops-desk", 30},       // a client that may control
        {"lab-ca", "viewer", "hall-screen", 30},      // a client that may observe
        {"lab-ca", "scraper", "prometheus", 30},      // the metrics' scraper
        {"foreign-ca", "stranger", "prometheus", 30}, // a client the lab does not know
        {"lab-ca", "expired", "prometheus", -1},      // one the lab knew
        {"lab-ca", "two-names", "hall-screen/CN=ops-desk", 30},
        // A name that would start a line of its own in the text journal.
        {"lab-ca", "newline", "evil\n2026-01-01T00:00:00.000Z forged_event", 30},
    };
    for (const auto &certificate : issued)
        QVERIFY2(m_certificates.issue(QLatin1String(certificate.authority),
                                      QLatin1String(certificate.name),
                                      QString::fromUtf8(certificate.commonName),
                                      certificate.days),
                 qPrintable(m_certificates.errorString()));
    // A server's certificate: not one that makes its holder a client.
    QVERIFY2(m_certificates.issue(QStringLiteral("lab-ca"),
                                  QStringLiteral("server-only"),
                                  QStringLiteral("prometheus"),
                                  30,
                                  QStringLiteral("serverAuth")),
             qPrintable(m_certificates.errorString()));
    m_agentPasswordFile = m_folder.filePath(QStringLiteral("mqtt-password"));
    QVERIFY(writeFile(m_agentPasswordFile, AgentPassword.toUtf8() + '\n', OwnerOnly));
}

bool tst_AgentSecurity::startPair(const QStringList &agentArguments, const QString &awaited)
{
    return AgentPair::start(&m_sim,
                            &m_agent,
                            QStringLiteral(KORVANE_AGENT_PATH),
                            agentArguments,
                            awaited,
                            30000);
}

bool tst_AgentSecurity::startBroker(ServerProcess *broker,
                                    quint16 plainPort,
                                    quint16 tlsPort,
                                    quint16 certificatePort)
{
    return SecureBroker::start(broker,
                               m_folder.path(),
                               m_certificates,
                               QStringLiteral("lab-ca"),
                               QStringLiteral("broker"),
                               plainPort,
                               tlsPort,
                               certificatePort);
}

QString tst_AgentSecurity::retainedStatus(const QStringList &connection)
{
    // It exits after one message, the retained one at once.
    ChildProcess subscriber;
    subscriber.start(ServerProcess::find(QStringLiteral("mosquitto_sub")),
                     connection
                         + QStringList{QStringLiteral("-u"),
                                       WatcherUser,
                                       QStringLiteral("-P"),
                                       WatcherPassword,
                                       QStringLiteral("-t"),
                                       QStringLiteral("korvane/lab1/status"),
                                       QStringLiteral("-C"),
                                       QStringLiteral("1"),
                                       QStringLiteral("-W"),
                                       QStringLiteral("20")});
    if (!subscriber.waitForFinished(30000))
        return subscriber.errorString();
    return QString::fromUtf8(subscriber.readAllStandardOutput().trimmed()
                             + subscriber.readAllStandardError().trimmed());
}

void tst_AgentSecurity::mqttLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("reason"); // empty: it publishes
    QTest::addColumn<QString>("name");   // the ACL lets the agent's user write lab1's topics

    QTest::newRow("right password") << AgentUser << AgentPassword.toUtf8() << QString() << "lab1";
    QTest::newRow("wrong password") << AgentUser << QByteArray("guess") << "not authori"
                                    << "lab1";
    QTest::newRow("unknown user") << QStringLiteral("nobody") << AgentPassword.toUtf8()
                                  << "not authori"
                                  << "lab1";
    QTest::newRow("topics the ACL refuses")
        << AgentUser << AgentPassword.toUtf8() << QString() << "lab2";
}

void tst_AgentSecurity::mqttLogin()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(QString, reason);
    QFETCH(QString, name);
    if (!mosquittoInstalled())
        QSKIP("mosquitto is not installed (Debian packages mosquitto and mosquitto-clients)");
    const quint16 plainPort = ServerProcess::freePort();
    ServerProcess broker;
    QVERIFY(startBroker(&broker, plainPort, ServerProcess::freePort()));
    const QString passwordFile = m_folder.filePath(QStringLiteral("login-password"));
    QVERIFY(writeFile(passwordFile, password + '\n', OwnerOnly));
    QVERIFY(startPair({QStringLiteral("--mqtt"),
                       QStringLiteral("127.0.0.1:%1").arg(plainPort),
                       QStringLiteral("--name"),
                       name,
                       QStringLiteral("--mqtt-user"),
                       user,
                       QStringLiteral("--mqtt-password-file"),
                       passwordFile},
                      QStringLiteral("model_identified")));
    if (reason.isEmpty() && name != QLatin1String("lab1")) {
        // Said once, however many publishes the broker refuses: the events of two clients
        // follow, and the last publish, "offline", is acknowledged before the agent ends.
        QVERIFY(m_agent->waitForReport(QStringLiteral("mqtt_refused"), 1, 20000));
        QCOMPARE(Reply::kindOf(AgentPair::ask(m_agent->port(), "Meas")), Reply::Kind::Measurement);
        QCOMPARE(Reply::kindOf(AgentPair::ask(m_agent->port(), "Meas")), Reply::Kind::Measurement);
        QVERIFY(m_agent->stop());
        const QString text = m_agent->stderrText();
        QCOMPARE(text.count(QLatin1String("mqtt_refused")), 1);
        QVERIFY2(text.contains(QLatin1String("topic=korvane/lab2/"))
                     && text.contains(QLatin1String("reason=not authorized")),
                 qPrintable(text));
        return;
    }
    if (reason.isEmpty()) {
        QVERIFY(m_agent->waitForReport(QStringLiteral("mqtt_connected"), 1, 20000));
        QCOMPARE(retainedStatus({QStringLiteral("-h"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-p"),
                                 QString::number(plainPort)}),
                 QStringLiteral("online"));
        return;
    }
    // Refused: said once, tried again after the back-off, never in a tight loop.
    QVERIFY(m_agent->waitForReport(QStringLiteral("mqtt_failed"), 1, 20000));
    QVERIFY2(m_agent->stderrText().contains(reason), qPrintable(m_agent->stderrText()));
    QElapsedTimer tries;
    tries.start();
    QVERIFY(broker.waitForOutput(QStringLiteral("not authorised"), 3, 30000));
    QVERIFY2(tries.elapsed() >= 1000, qPrintable(QString::number(tries.elapsed())));
    QVERIFY(broker.output().count(QStringLiteral("not authorised")) < 10);
    QCOMPARE(m_agent->stderrText().count(QLatin1String("mqtt_failed")), 1);
    QVERIFY(!m_agent->stderrText().contains(QLatin1String("mqtt_connected")));
    // The amplifier's clients are served all the while.
    QCOMPARE(Reply::kindOf(AgentPair::ask(m_agent->port(), "Meas")), Reply::Kind::Measurement);
    QVERIFY(m_agent->stop());
}

void tst_AgentSecurity::mqttOverTls_data()
{
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("listener");    // plain, tls, or tls wanting a client certificate
    QTest::addColumn<QString>("certificate"); // the agent's own; empty: none
    QTest::addColumn<QString>("reason");      // empty: it publishes

    QTest::newRow("the lab's authority") << "lab-ca"
                                         << "tls"
                                         << "" << QString();
    // The broker's certificate is not signed by the authority the agent was given.
    QTest::newRow("a foreign authority") << "foreign-ca"
                                         << "tls"
                                         << "" << QStringLiteral("certificate verify failed");
    // The broker takes the handshake for a malformed packet and hangs up during it.
    QTest::newRow("a plain listener") << "lab-ca"
                                      << "plain"
                                      << "" << QStringLiteral("TLS");
    QTest::newRow("a client certificate") << "lab-ca"
                                          << "certificate"
                                          << "operator" << QString();
    // Under TLS 1.3 the broker refuses it after the agent's side of the handshake is done:
    // the agent sees the connection lost or a protocol error, as the timing falls.
    QTest::newRow("no client certificate") << "lab-ca"
                                           << "certificate"
                                           << "" << QStringLiteral("reason=");
}

void tst_AgentSecurity::mqttOverTls()
{
    QFETCH(QString, authority);
    QFETCH(QString, listener);
    QFETCH(QString, certificate);
    QFETCH(QString, reason);
    if (!mosquittoInstalled())
        QSKIP("mosquitto is not installed (Debian packages mosquitto and mosquitto-clients)");
    const quint16 plainPort = ServerProcess::freePort();
    const quint16 tlsPort = ServerProcess::freePort();
    const quint16 certificatePort = ServerProcess::freePort();
    ServerProcess broker;
    QVERIFY(startBroker(&broker, plainPort, tlsPort, certificatePort));
    const quint16 port = listener == QLatin1String("plain") ? plainPort
                         : listener == QLatin1String("tls") ? tlsPort
                                                            : certificatePort;
    QStringList own;
    if (!certificate.isEmpty())
        own << QStringLiteral("--mqtt-cert") << m_certificates.certificate(certificate)
            << QStringLiteral("--mqtt-key") << m_certificates.key(certificate);
    QVERIFY(startPair(QStringList{QStringLiteral("--mqtt"),
                                  QStringLiteral("127.0.0.1:%1").arg(port),
                                  QStringLiteral("--name"),
                                  QStringLiteral("lab1"),
                                  QStringLiteral("--mqtt-user"),
                                  AgentUser,
                                  QStringLiteral("--mqtt-password-file"),
                                  m_agentPasswordFile,
                                  QStringLiteral("--mqtt-cafile"),
                                  m_certificates.certificate(authority)}
                          + own,
                      QStringLiteral("model_identified")));
    if (reason.isEmpty()) {
        QVERIFY(m_agent->waitForReport(QStringLiteral("mqtt_connected"), 1, 20000));
        QCOMPARE(retainedStatus({QStringLiteral("-h"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-p"),
                                 QString::number(tlsPort),
                                 QStringLiteral("--cafile"),
                                 m_certificates.certificate(QStringLiteral("lab-ca"))}),
                 QStringLiteral("online"));
    } else {
        QVERIFY(m_agent->waitForReport(QStringLiteral("mqtt_failed"), 1, 20000));
        QVERIFY2(m_agent->stderrText().contains(reason), qPrintable(m_agent->stderrText()));
        QVERIFY(!m_agent->stderrText().contains(QLatin1String("mqtt_connected")));
    }
    QVERIFY(m_agent->stop());
}

void tst_AgentSecurity::optionMistakes_data()
{
    QTest::addColumn<QStringList>("arguments"); // after --host 127.0.0.1
    QTest::addColumn<QString>("message");

    const QString file = QStringLiteral("/nonexistent/file");
    QTest::newRow("a password without a user")
        << QStringList{"--mqtt", "127.0.0.1", "--mqtt-password-file", file}
        << "--mqtt-password-file goes with --mqtt-user";
    QTest::newRow("a broker's login without a broker")
        << QStringList{"--mqtt-user", "lab1"} << "--mqtt-user goes with --mqtt";
    QTest::newRow("a client certificate without TLS")
        << QStringList{"--mqtt", "127.0.0.1", "--mqtt-cert", file, "--mqtt-key", file}
        << "--mqtt-cert goes with --mqtt-cafile";
    QTest::newRow("an advertised address without a broker")
        << QStringList{"--advertise", "192.0.2.21:2101"} << "--advertise goes with --mqtt";
    QTest::newRow("an advertised address without a port")
        << QStringList{"--mqtt", "127.0.0.1", "--advertise", "192.0.2.21"}
        << "--advertise takes ADDRESS:PORT";
    QTest::newRow("a web configuration without metrics")
        << QStringList{"--web-config", file} << "--web-config goes with --metrics";
    QTest::newRow("two web configurations")
        << QStringList{"--metrics", "127.0.0.1:0", "--web-config", file, "--web-config", file}
        << "--web-config given more than once";
    QTest::newRow("a certificate without its key")
        << QStringList{"--tls-cert", file} << "--tls-cert and --tls-key go together";
    QTest::newRow("an empty key") << QStringList{"--tls-cert", file, "--tls-key", ""}
                                  << "--tls-key is empty";
    QTest::newRow("clients verified without TLS")
        << QStringList{"--tls-client-ca", file} << "--tls-client-ca goes with --tls-cert";
    QTest::newRow("control names without verified clients")
        << QStringList{"--tls-cert", file, "--tls-key", file, "--control-cn", "ops-desk"}
        << "--control-cn goes with --tls-client-ca";
    QTest::newRow("upstream TLS files without TLS")
        << QStringList{"--host-tls-ca", file} << "--host-tls-ca goes with --host-tls";
    QTest::newRow("upstream client certificate without its key")
        << QStringList{"--host-tls", "--host-tls-cert", file}
        << "--host-tls-cert and --host-tls-key go together";
    // The link's options are read as korvane-ctl reads them, with one range for the timeout.
    QTest::newRow("a timeout of 5 ms")
        << QStringList{"--timeout", "5"} << "--timeout must be a whole number from 10 to 60000";
    QTest::newRow("the amplifier on TCP and serial at once")
        << QStringList{"--serial", "/dev/null"} << "--host and --serial exclude each other";
}

void tst_AgentSecurity::optionMistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess agent;
    agent.start(QStringLiteral(KORVANE_AGENT_PATH),
                QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1")} + arguments
                    + QStringList{QStringLiteral("--check")});
    QVERIFY(agent.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(agent.readAllStandardError());
    QCOMPARE(agent.exitCode(), 2);
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

void tst_AgentSecurity::secretFilesChecked_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file"); // in the scratch folder, made with `permissions`
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("message"); // empty: accepted

    const int ownerOnly = int(OwnerOnly);
    const int groupReads = int(OwnerOnly | QFile::ReadGroup);
    const int allRead = int(OwnerOnly | QFile::ReadGroup | QFile::ReadOther);
    QTest::newRow("password, owner only") << "--mqtt-password-file"
                                          << "password" << ownerOnly << QString();
    QTest::newRow("password, everyone reads") << "--mqtt-password-file"
                                              << "password" << allRead
                                              << "password holds a secret but "
                                                 "other users may read it (mode 0644)";
    QTest::newRow("password, the group reads") << "--mqtt-password-file"
                                               << "password" << groupReads << "(mode 0640)";
    QTest::newRow("password, missing") << "--mqtt-password-file"
                                       << "" << 0 << "cannot read ";
    QTest::newRow("password, empty") << "--mqtt-password-file"
                                     << "empty" << ownerOnly << "holds no password";
    QTest::newRow("key, everyone reads") << "--mqtt-key"
                                         << "key" << allRead << "(mode 0644)";
    QTest::newRow("key, not a key")
        << "--mqtt-key"
        << "password" << ownerOnly << "holds no unencrypted PEM private key";
    QTest::newRow("certificate, not one") << "--mqtt-cafile"
                                          << "password" << ownerOnly << "holds no PEM certificate";
}

void tst_AgentSecurity::secretFilesChecked()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(int, permissions);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString path = folder.filePath(file.isEmpty() ? QStringLiteral("missing") : file);
    if (file == QLatin1String("password") || file == QLatin1String("empty")) {
        QVERIFY(writeFile(path,
                          file == QLatin1String("empty") ? "\n" : "pass\n",
                          QFile::Permissions(permissions)));
    } else if (file == QLatin1String("key")) {
        QFile key(m_certificates.key(QStringLiteral("broker")));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(path, key.readAll(), QFile::Permissions(permissions)));
    }
    // Whatever option is tried, the others it needs are right.
    QStringList arguments{QStringLiteral("--host"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("--mqtt"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("--mqtt-user"),
                          AgentUser,
                          QStringLiteral("--check")};
    const QStringList tls{QStringLiteral("--mqtt-cafile"),
                          m_certificates.certificate(QStringLiteral("lab-ca")),
                          QStringLiteral("--mqtt-cert"),
                          m_certificates.certificate(QStringLiteral("broker")),
                          QStringLiteral("--mqtt-key"),
                          m_certificates.key(QStringLiteral("broker"))};
    arguments += tls;
    arguments += {QStringLiteral("--mqtt-password-file"), m_agentPasswordFile};
    arguments[arguments.lastIndexOf(option) + 1] = path;

    QProcess agent;
    agent.start(QStringLiteral(KORVANE_AGENT_PATH), arguments);
    QVERIFY(agent.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(agent.readAllStandardError());
    if (message.isEmpty()) {
        QVERIFY2(agent.exitCode() == 0, qPrintable(errors));
        QVERIFY(agent.readAllStandardOutput().contains("mqtt-tls"));
        return;
    }
    QCOMPARE(agent.exitCode(), 1);
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY2(errors.contains(path), qPrintable(errors));
}

QString tst_AgentSecurity::writeWebConfig(const QByteArray &extra, int cost)
{
    static int count = 0;
    const QString path = m_folder.filePath(QStringLiteral("web-%1.yml").arg(++count));
    const QByteArray text = "tls_server_config:\n  cert_file: "
                            + m_certificates.certificate(QStringLiteral("broker")).toUtf8()
                            + "\n  key_file: "
                            + m_certificates.key(QStringLiteral("broker")).toUtf8() + '\n' + extra
                            + "basic_auth_users:\n  " + ScraperUser.toUtf8() + ": '"
                            + bcrypt(ScraperPassword, cost) + "'\n";
    return writeFile(path, text, OwnerOnly) ? path : QString();
}

quint16 tst_AgentSecurity::metricsPort()
{
    return AgentPair::metricsPort(m_agent.get());
}

int tst_AgentSecurity::curlStatus(const QStringList &arguments, QByteArray *headers)
{
    ChildProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("--silent"),
                           QStringLiteral("--max-time"),
                           QStringLiteral("20"),
                           QStringLiteral("--dump-header"),
                           QStringLiteral("-"),
                           QStringLiteral("--output"),
                           QStringLiteral("/dev/null")}
                   + arguments);
    if (!curl.waitForFinished(30000))
        return -1;
    const QByteArray output = curl.readAllStandardOutput();
    if (headers)
        *headers = output;
    return output.startsWith("HTTP/") ? output.split(' ').value(1).toInt() : 0;
}

void tst_AgentSecurity::webConfigChecked_data()
{
    QTest::addColumn<QByteArray>("config"); // CERT and KEY stand for the lab's files
    QTest::addColumn<QString>("message");   // empty: accepted

    const QByteArray tls = "tls_server_config:\n  cert_file: CERT\n  key_file: KEY\n";
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("TLS") << tls << QString();
    QTest::newRow("client certificates")
        << tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: CA\n"
        << QString();
    QTest::newRow("malformed YAML") << QByteArray("tls_server_config: [\n") << "line";
    QTest::newRow("unknown key") << QByteArray("tls_config:\n  cert_file: x\n")
                                 << "unknown key 'tls_config' (line 1)";
    QTest::newRow("unknown TLS key") << tls + "  certfile: x\n"
                                     << "tls_server_config: unknown key 'certfile' (line 4)";
    QTest::newRow("unsupported TLS key") << tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n"
                                         << "cipher_suites is not supported";
    QTest::newRow("bad client_auth_type") << tls + "  client_auth_type: Always\n"
                                          << "client_auth_type 'Always' is none of";
    QTest::newRow("client CA without asking") << tls + "  client_ca_file: CA\n"
                                              << "client_ca_file is given without";
    QTest::newRow("asking without a CA") << tls + "  client_auth_type: RequireAndVerifyClientCert\n"
                                         << "needs client_ca_file";
    QTest::newRow("no key_file") << QByteArray("tls_server_config:\n  cert_file: CERT\n")
                                 << "key_file is missing";
    QTest::newRow("missing certificate")
        << QByteArray("tls_server_config:\n  cert_file: nothing.crt\n  key_file: KEY\n")
        << "cannot read ";
    QTest::newRow("key readable by all")
        << QByteArray("tls_server_config:\n  cert_file: CERT\n  key_file: OPENKEY\n")
        << "other users may read it (mode 0644)";
    QTest::newRow("plain password") << QByteArray("basic_auth_users:\n  alice: secret\n")
                                    << "the password of 'alice' is not a bcrypt hash";
    QTest::newRow("users as a list")
        << QByteArray("basic_auth_users:\n  - alice\n") << "basic_auth_users is not a mapping";
    QTest::newRow("bad TLS version") << tls + "  min_version: SSL3\n"
                                     << "min_version 'SSL3' is none of";
    QTest::newRow("bad TLS max version") << tls + "  max_version: TLS14\n"
                                         << "max_version 'TLS14' is none of";
    QTest::newRow("TLS versions the wrong way round")
        << tls + "  min_version: TLS13\n  max_version: TLS12\n"
        << "min_version is above max_version";
    QTest::newRow("one TLS version") << tls + "  min_version: TLS13\n  max_version: TLS13\n"
                                     << QString();
    // Of a bcrypt hash's shape, and yet no password would match them.
    const QByteArray hash = "$2b$10$i6LuC/AifYy5g6VXpLo6meviKJVpyiWZ.qAWJmLQiee4PbHjR0W4W";
    const auto withHash = [](const QByteArray &bad) {
        return "basic_auth_users:\n  alice: '" + bad + "'\n";
    };
    QTest::newRow("hash cost not a number")
        << withHash(QByteArray(hash).replace(4, 2, "zz")) << "cost 'zz' is no number";
    QTest::newRow("hash cost 99") << withHash(QByteArray(hash).replace(4, 2, "99"))
                                  << "of cost 99, not from 4 to 16";
    QTest::newRow("hash not base64")
        << withHash(QByteArray(hash).replace(7, 4, "!!!!")) << "characters that are not its base64";
    QTest::newRow("a usable hash") << withHash(hash) << QString();
    QTest::newRow("a user twice") << withHash(hash) + "  alice: '" + hash + "'\n"
                                  << "'alice' is listed twice";
    QTest::newRow("certificate a device")
        << QByteArray("tls_server_config:\n  cert_file: /dev/zero\n  key_file: KEY\n")
        << "cannot read /dev/zero: not a regular file";
    QTest::newRow("certificate a pipe")
        << QByteArray("tls_server_config:\n  cert_file: FIFO\n  key_file: KEY\n")
        << "not a regular file";
}

void tst_AgentSecurity::webConfigChecked()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, message);
    const QString openKey = m_folder.filePath(QStringLiteral("open.key"));
    QFile::copy(m_certificates.key(QStringLiteral("broker")), openKey);
    QFile::setPermissions(openKey, OwnerOnly | QFile::ReadGroup | QFile::ReadOther);
    const QString fifo = m_folder.filePath(QStringLiteral("fifo"));
    QVERIFY(QFile::exists(fifo) || QProcess::execute(QStringLiteral("mkfifo"), {fifo}) == 0);
    config.replace("OPENKEY", openKey.toUtf8())
        .replace("FIFO", fifo.toUtf8())
        .replace("CERT", m_certificates.certificate(QStringLiteral("broker")).toUtf8())
        .replace("KEY", m_certificates.key(QStringLiteral("broker")).toUtf8())
        .replace("CA", m_certificates.certificate(QStringLiteral("lab-ca")).toUtf8());
    const QString path = m_folder.filePath(QStringLiteral("checked.yml"));
    QVERIFY(writeFile(path, config, OwnerOnly));
    QProcess agent;
    agent.start(QStringLiteral(KORVANE_AGENT_PATH),
                {QStringLiteral("--host"),
                 QStringLiteral("127.0.0.1"),
                 QStringLiteral("--metrics"),
                 QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--web-config"),
                 path,
                 QStringLiteral("--check")});
    QVERIFY(agent.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(agent.readAllStandardError());
    if (message.isEmpty()) {
        QVERIFY2(agent.exitCode() == 0, qPrintable(errors));
        QVERIFY(agent.readAllStandardOutput().contains("web-config " + path.toUtf8()));
        return;
    }
    QCOMPARE(agent.exitCode(), 1);
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

void tst_AgentSecurity::metricsOverHttps_data()
{
    QTest::addColumn<QByteArray>("clientAuth"); // lines under tls_server_config
    QTest::addColumn<QStringList>("curlArguments");
    QTest::addColumn<int>("status");     // 0: no HTTP answer at all
    QTest::addColumn<QString>("attack"); // under way while curl asks; empty: none

    const QString url = QStringLiteral("https://127.0.0.1:PORT/metrics");
    const QString login = ScraperUser + QLatin1Char(':') + ScraperPassword;
    const QStringList trusted{QStringLiteral("--cacert"), QStringLiteral("LABCA")};
    QTest::newRow("the scraper's login")
        << QByteArray() << trusted + QStringList{QStringLiteral("--user"), login, url} << 200
        << QString();
    QTest::newRow("no login") << QByteArray() << trusted + QStringList{url} << 401 << QString();
    QTest::newRow("a wrong password")
        << QByteArray()
        << trusted + QStringList{QStringLiteral("--user"), ScraperUser + ":guess", url} << 401
        << QString();
    QTest::newRow("an unknown user")
        << QByteArray()
        << trusted
               + QStringList{QStringLiteral("--user"),
                             QStringLiteral("nobody:") + ScraperPassword,
                             url}
        << 401 << QString();
    // The login is checked before anything else is said, a missing page included.
    QTest::newRow("another path, no login")
        << QByteArray() << trusted + QStringList{QStringLiteral("https://127.0.0.1:PORT/")} << 401
        << QString();
    QTest::newRow("plain http") << QByteArray()
                                << QStringList{QStringLiteral("--user"),
                                               login,
                                               QStringLiteral("http://127.0.0.1:PORT/metrics")}
                                << 0 << QString();
    // curl does not trust the agent's certificate without the lab's authority.
    QTest::newRow("an untrusted server")
        << QByteArray() << QStringList{QStringLiteral("--user"), login, url} << 0 << QString();
    // The versions offered are those of the range configured, both ends included.
    const QStringList scrape = trusted + QStringList{QStringLiteral("--user"), login, url};
    const QStringList upTo12 = QStringList{QStringLiteral("--tls-max"), QStringLiteral("1.2")};
    const QStringList only13 = QStringList{QStringLiteral("--tlsv1.3")};
    QTest::newRow("TLS 1.3 only, a client of 1.2")
        << QByteArray("  min_version: TLS13\n") << upTo12 + scrape << 0 << QString();
    QTest::newRow("TLS 1.3 only, a client of 1.3")
        << QByteArray("  min_version: TLS13\n") << only13 + scrape << 200 << QString();
    QTest::newRow("up to TLS 1.2, a client of 1.3 only")
        << QByteArray("  max_version: TLS12\n") << only13 + scrape << 0 << QString();
    QTest::newRow("TLS 1.2 alone, a client of 1.2")
        << QByteArray("  min_version: TLS12\n  max_version: TLS12\n") << upTo12 + scrape << 200
        << QString();
    QTest::newRow("TLS 1.0 to 1.2, a client of 1.2")
        << QByteArray("  min_version: TLS10\n  max_version: TLS12\n") << upTo12 + scrape << 200
        << QString();

    const QByteArray verify = "  client_auth_type: RequireAndVerifyClientCert\n"
                              "  client_ca_file: LABCA\n";
    const auto withCertificate = [&](const QString &name) {
        return trusted
               + QStringList{QStringLiteral("--cert"),
                             QStringLiteral("CERT:") + name,
                             QStringLiteral("--key"),
                             QStringLiteral("KEY:") + name,
                             QStringLiteral("--user"),
                             login,
                             url};
    };
    QTest::newRow("the lab's client certificate")
        << verify << withCertificate("scraper") << 200 << QString();
    QTest::newRow("no client certificate")
        << verify << trusted + QStringList{QStringLiteral("--user"), login, url} << 403
        << QString();
    QTest::newRow("a foreign client certificate")
        << verify << withCertificate("stranger") << 403 << QString();
    QTest::newRow("an expired client certificate")
        << verify << withCertificate("expired") << 403 << QString();
    QTest::newRow("a server's certificate")
        << verify << withCertificate("server-only") << 403 << QString();
    // The scraper has been served before; strangers keep trying to get in beside it.
    QTest::newRow("a flood of wrong logins") << QByteArray() << scrape << 200 << "wrong logins";
    QTest::newRow("idle connections") << QByteArray() << scrape << 200 << "idle connections";
}

void tst_AgentSecurity::metricsOverHttps()
{
    QFETCH(QByteArray, clientAuth);
    QFETCH(QStringList, curlArguments);
    QFETCH(int, status);
    QFETCH(QString, attack);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed (Debian package curl)");
    // A wrong login costs the agent a bcrypt as dear as the scraper's, a real one's.
    const QString config = writeWebConfig(
        clientAuth.replace("LABCA", m_certificates.certificate(QStringLiteral("lab-ca")).toUtf8()),
        attack.isEmpty() ? 4 : 14);
    QVERIFY(startPair({QStringLiteral("--metrics"),
                       QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--web-config"),
                       config},
                      QStringLiteral("model_identified")));
    for (QString &argument : curlArguments) {
        argument.replace(QLatin1String("PORT"), QString::number(metricsPort()))
            .replace(QLatin1String("LABCA"), m_certificates.certificate(QStringLiteral("lab-ca")));
        if (argument.startsWith(QLatin1String("CERT:")))
            argument = m_certificates.certificate(argument.mid(5));
        if (argument.startsWith(QLatin1String("KEY:")))
            argument = m_certificates.key(argument.mid(4));
    }
    // Beside the scraper, which has been served: wrong logins from four addresses, each
    // another password, or connections that say nothing from sixteen, more than the server
    // has places for strangers.
    std::vector<std::unique_ptr<ChildProcess>> attackers;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    if (!attack.isEmpty())
        QCOMPARE(curlStatus(curlArguments), 200);
    for (int i = 0; attack == QLatin1String("wrong logins") && i < 4; ++i) {
        attackers.push_back(std::make_unique<ChildProcess>());
        attackers.back()->start(QStringLiteral("curl"),
                                {QStringLiteral("--silent"),
                                 QStringLiteral("--parallel"),
                                 QStringLiteral("--parallel-max"),
                                 QStringLiteral("8"),
                                 QStringLiteral("--interface"),
                                 QStringLiteral("127.0.0.%1").arg(11 + i),
                                 QStringLiteral("--cacert"),
                                 m_certificates.certificate(QStringLiteral("lab-ca")),
                                 QStringLiteral("--output"),
                                 QStringLiteral("/dev/null"),
                                 QStringLiteral("--write-out"),
                                 QStringLiteral("%{stderr}%{http_code}\n"),
                                 QStringLiteral("https://%1:guess[1-99999]@127.0.0.1:%2/metrics")
                                     .arg(ScraperUser)
                                     .arg(metricsPort())});
        QVERIFY(attackers.back()->waitForStarted());
    }
    for (int i = 0; attack == QLatin1String("idle connections") && i < 256; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(11 + i % 16))));
        idle.back()->connectToHost(QHostAddress::LocalHost, metricsPort());
    }
    // Under way once each has been refused.
    for (const auto &attacker : attackers) {
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += attacker->readAllStandardError()).contains("401"), 60000);
    }
    for (const auto &socket : idle)
        QVERIFY(socket->state() == QAbstractSocket::ConnectedState
                || socket->waitForConnected(20000));
    QByteArray headers;
    QCOMPARE(curlStatus(curlArguments, &headers), status);
    if (attack == QLatin1String("wrong logins"))
        QVERIFY2(m_agent->waitForReport(QStringLiteral("metrics_auth_failed client=127.0.0.1"),
                                        1,
                                        30000),
                 qPrintable(m_agent->stderrText()));
    if (status == 401)
        QVERIFY2(headers.contains("WWW-Authenticate: Basic realm=\"korvane-agent\""),
                 headers.constData());
    // Whatever that client did, the scraper is served and the amplifier's link is whole.
    const QStringList scraper{QStringLiteral("--cacert"),
                              m_certificates.certificate(QStringLiteral("lab-ca")),
                              QStringLiteral("--cert"),
                              m_certificates.certificate(QStringLiteral("scraper")),
                              QStringLiteral("--key"),
                              m_certificates.key(QStringLiteral("scraper")),
                              QStringLiteral("--user"),
                              ScraperUser + QLatin1Char(':') + ScraperPassword,
                              QStringLiteral("https://127.0.0.1:%1/metrics").arg(metricsPort())};
    QCOMPARE(curlStatus(scraper), 200);
    if (attack == QLatin1String("wrong logins")) {
        ChildProcess page;
        page.start(QStringLiteral("curl"), QStringList{QStringLiteral("--silent")} + scraper);
        QVERIFY(page.waitForFinished(30000));
        const QByteArray text = page.readAllStandardOutput();
        QVERIFY2(QRegularExpression(QStringLiteral("\nkorvane_metrics_auth_failures_total [1-9]"))
                     .match(QString::fromUtf8(text))
                     .hasMatch(),
                 text.constData());
    }
    QVERIFY(!m_agent->stderrText().contains(QLatin1String("link_down")));
    QVERIFY(m_agent->stop());
}

void tst_AgentSecurity::prometheusScrapesOverHttps()
{
    if (PrometheusServer::program().isEmpty())
        QSKIP("prometheus is not installed (Debian package prometheus)");
    const QString labCa = m_certificates.certificate(QStringLiteral("lab-ca"));
    QVERIFY(startPair({QStringLiteral("--metrics"),
                       QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--web-config"),
                       writeWebConfig("  client_auth_type: RequireAndVerifyClientCert\n"
                                      "  client_ca_file: "
                                      + labCa.toUtf8() + '\n')},
                      QStringLiteral("model_identified")));
    const QString passwordFile = m_folder.filePath(QStringLiteral("scrape-password"));
    QVERIFY(writeFile(passwordFile, ScraperPassword.toUtf8(), OwnerOnly));
    PrometheusServer server;
    QVERIFY2(server.start("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                          "scrape_configs:\n  - job_name: korvane\n    scheme: https\n"
                          "    tls_config:\n      ca_file: "
                              + labCa.toUtf8() + "\n      cert_file: "
                              + m_certificates.certificate(QStringLiteral("scraper")).toUtf8()
                              + "\n      key_file: "
                              + m_certificates.key(QStringLiteral("scraper")).toUtf8()
                              + "\n    basic_auth:\n      username: " + ScraperUser.toUtf8()
                              + "\n      password_file: " + passwordFile.toUtf8()
                              + "\n    static_configs:\n      - targets: ['127.0.0.1:"
                              + QByteArray::number(metricsPort()) + "']\n",
                          m_folder.path()),
             qPrintable(server.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(server.value(QStringLiteral("korvane_up")),
                              QStringLiteral("1"),
                              60000);
}

void tst_AgentSecurity::clientPortTls_data()
{
    QTest::addColumn<bool>("tlsAgent");
    QTest::addColumn<QString>("certificate"); // the client's; empty: none
    QTest::addColumn<bool>("trustsAgent");    // the client is given the lab's authority
    QTest::addColumn<int>("exitStatus");      // of `korvane-ctl set gain A 10`
    QTest::addColumn<QString>("journalled");  // in the agent's journal
    QTest::addColumn<QString>("ctlSays");     // on korvane-ctl's standard error
    QTest::addColumn<int>("hog");             // connections that start no handshake, made before

    QTest::newRow("a controller's certificate")
        << true << "operator" << true << 0
        << "setting client=127.0.0.1:* cn=ops-desk command=" << QString() << 0;
    QTest::newRow("an observer's certificate")
        << true << "viewer" << true << 1
        << "setting_refused client=127.0.0.1:* cn=hall-screen command="
        << "not confirmed" << 0;
    QTest::newRow("no certificate") << true << "" << true << 1
                                    << "client_refused client=127.0.0.1:* reason=TLS handshake "
                                       "failed: The peer did not present any certificate"
                                    << QString() << 0;
    QTest::newRow("a foreign certificate") << true << "stranger" << true << 1
                                           << "client_refused client=127.0.0.1:* reason=TLS "
                                              "handshake failed"
                                           << QString() << 0;
    QTest::newRow("an expired certificate") << true << "expired" << true << 1
                                            << "client_refused client=127.0.0.1:* reason=TLS "
                                               "handshake failed"
                                            << QString() << 0;
    QTest::newRow("an agent the client does not trust")
        << true << "operator" << false << 1 << "client_refused client=127.0.0.1:* reason=TLS"
        << "cannot open 127.0.0.1:*: The root certificate of the certificate chain is "
           "self-signed, and untrusted"
        << 0;
    QTest::newRow("a plain TCP client") << true << "-" << true << 1
                                        << "client_refused client=127.0.0.1:* reason=TLS "
                                           "handshake failed"
                                        << "lost" << 0;
    QTest::newRow("a TLS client on the plain port")
        << false << "operator" << true << 1 << QString() << "cannot open 127.0.0.1:" << 0;
    QTest::newRow("a controller's certificate, leaving")
        << true << "operator" << true << 0 << "client_disconnected client=127.0.0.1:* cn=ops-desk"
        << QString() << 0;
    // Which name counts is not for the agent to guess: the certificate observes.
    QTest::newRow("a certificate with two names")
        << true << "two-names" << true << 1
        << "client_cn_ambiguous client=127.0.0.1:* cn=[\"hall-screen\",\"ops-desk\"]"
        << "not confirmed" << 0;
    QTest::newRow("a name with a line end")
        << true << "newline" << true << 1
        << "setting_refused client=127.0.0.1:* cn=evil\\n2026-01-01T00:00:00.000Z forged_event "
        << "not confirmed" << 0;
    QTest::newRow("a handshake hog")
        << true << "operator" << true << 0
        << "setting client=127.0.0.1:* cn=ops-desk command=" << QString() << 64;
}

void tst_AgentSecurity::clientPortTls()
{
    QFETCH(bool, tlsAgent);
    QFETCH(QString, certificate);
    QFETCH(bool, trustsAgent);
    QFETCH(int, exitStatus);
    QFETCH(QString, journalled);
    QFETCH(QString, ctlSays);
    QFETCH(int, hog);
    const QStringList tls{QStringLiteral("--tls-cert"),
                          m_certificates.certificate(QStringLiteral("broker")),
                          QStringLiteral("--tls-key"),
                          m_certificates.key(QStringLiteral("broker")),
                          QStringLiteral("--tls-client-ca"),
                          m_certificates.certificate(QStringLiteral("lab-ca")),
                          QStringLiteral("--control-cn"),
                          QStringLiteral("ops-desk"),
                          QStringLiteral("--control-cn"),
                          QStringLiteral("bench-2")};
    QVERIFY(startPair(tlsAgent ? tls : QStringList(), QStringLiteral("model_identified")));
    const QStringList link{QStringLiteral("--host"),
                           QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"),
                           QString::number(m_agent->port())};
    const auto clientTls = [&](const QString &name, bool trusts) {
        QStringList arguments{QStringLiteral("--tls")};
        if (trusts)
            arguments << QStringLiteral("--tls-ca")
                      << m_certificates.certificate(QStringLiteral("lab-ca"));
        if (!name.isEmpty())
            arguments << QStringLiteral("--tls-cert") << m_certificates.certificate(name)
                      << QStringLiteral("--tls-key") << m_certificates.key(name);
        return arguments;
    };
    // From addresses of their own, so that the address's share does not keep the client out.
    // (When each was dropped, kept beyond the sockets, which may still say so as they go.)
    QElapsedTimer sinceHogs;
    sinceHogs.start();
    std::vector<qint64> hogDropped(size_t(hog), -1);
    std::vector<std::unique_ptr<QTcpSocket>> hogs;
    for (int i = 0; i < hog; ++i) {
        hogs.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(hogs.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(20 + i % 16))));
        hogs.back()->connectToHost(QHostAddress::LocalHost, m_agent->port());
        connect(hogs.back().get(), &QAbstractSocket::disconnected, this, [&, i] {
            hogDropped[size_t(i)] = sinceHogs.elapsed();
        });
    }
    for (const auto &socket : hogs)
        QVERIFY(socket->state() == QAbstractSocket::ConnectedState
                || socket->waitForConnected(20000));
    const QStringList chosen = certificate == QLatin1String("-")
                                   ? QStringList()
                                   : clientTls(certificate, trustsAgent);
    QString errors;
    QCOMPARE(runCtl(link + chosen
                        + QStringList{QStringLiteral("set"),
                                      QStringLiteral("gain"),
                                      QStringLiteral("A"),
                                      QStringLiteral("10")},
                    &errors),
             exitStatus);
    // `pattern` somewhere in `text`, a '*' in it standing for anything.
    const auto matches = [](const QString &text, const QString &pattern) {
        return QRegularExpression(QRegularExpression::escape(pattern).replace(QLatin1String("\\*"),
                                                                              QLatin1String(".*")))
            .match(text)
            .hasMatch();
    };
    if (!ctlSays.isEmpty())
        QVERIFY2(matches(errors, ctlSays), qPrintable(errors));
    if (!journalled.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(matches(m_agent->stderrText(), journalled),
                                  qPrintable(m_agent->stderrText()),
                                  20000);
    // The amplifier's link and a controller with the right certificate are not the worse for it.
    QCOMPARE(runCtl(link + (tlsAgent ? clientTls(QStringLiteral("operator"), true) : QStringList())
                        + QStringList{QStringLiteral("status")},
                    &errors),
             0);
    // Those that never start a handshake are dropped at its deadline, and not before.
    if (hog > 0) {
        const QString dropped = QStringLiteral("reason=no TLS handshake within 10 s");
        QVERIFY2(m_agent->waitForReport(dropped, 1, 60000), qPrintable(m_agent->stderrText()));
        for (const auto &socket : hogs)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 30000);
        // Some were refused at once, for want of places; the last held out to the deadline,
        // less the little a coarse timer may fire early.
        const qint64 last = *std::max_element(hogDropped.begin(), hogDropped.end());
        QVERIFY2(last >= 9000,
                 qPrintable(QStringLiteral("the last hog dropped after %1 ms").arg(last)));
    }
    QVERIFY(!m_agent->stderrText().contains(QLatin1String("link_down")));
    QVERIFY(m_agent->stop());
}

void tst_AgentSecurity::upstreamTls()
{
    // The remote agent serves its amplifier over TLS only; a local agent on the operator's
    // desk reaches it with the desk's certificate and serves the panel plain on loopback.
    QVERIFY(startPair({QStringLiteral("--tls-cert"),
                       m_certificates.certificate(QStringLiteral("broker")),
                       QStringLiteral("--tls-key"),
                       m_certificates.key(QStringLiteral("broker")),
                       QStringLiteral("--tls-client-ca"),
                       m_certificates.certificate(QStringLiteral("lab-ca")),
                       QStringLiteral("--control-cn"),
                       QStringLiteral("ops-desk")},
                      QStringLiteral("model_identified")));
    SimProcess local;
    QVERIFY2(local.startProgram(QStringLiteral(KORVANE_AGENT_PATH),
                                {QStringLiteral("--host"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--port"),
                                 QString::number(m_agent->port()),
                                 QStringLiteral("--host-tls"),
                                 QStringLiteral("--host-tls-ca"),
                                 m_certificates.certificate(QStringLiteral("lab-ca")),
                                 QStringLiteral("--host-tls-cert"),
                                 m_certificates.certificate(QStringLiteral("operator")),
                                 QStringLiteral("--host-tls-key"),
                                 m_certificates.key(QStringLiteral("operator")),
                                 QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:0")}),
             qPrintable(local.errorString()));
    QVERIFY2(local.waitForReport(QStringLiteral("model_identified"), 1, 30000),
             qPrintable(local.stderrText()));
    QString errors;
    QCOMPARE(runCtl({QStringLiteral("--host"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"),
                     QString::number(local.port()),
                     QStringLiteral("set"),
                     QStringLiteral("gain"),
                     QStringLiteral("B"),
                     QStringLiteral("12.5")},
                    &errors),
             0);
    QVERIFY2(m_agent->waitForReport(QStringLiteral("cn=ops-desk command=SetGain 1 25")),
             qPrintable(m_agent->stderrText()));
    QVERIFY(local.stop());
    QVERIFY(m_agent->stop());
}

QTEST_GUILESS_MAIN(tst_AgentSecurity)
#include "tst_agent_security.moc"
