/*
 * Runs a session bus and a gnome-keyring daemon of its own for the test process, and reads or
 * writes token items in that keyring directly. The first KeyringSession builds a single
 * PrivateKeyring, which makes a temporary folder, starts the bus, connects to it, starts the
 * keyring and waits for its name on the bus, in that order. Only then does it point this process
 * at the bus; a step that fails returns early and leaves running false. The static token helpers
 * use the process's session bus, so a session must exist before they are called.
 */
#include "tests/support/KeyringSession.h"

#include "tests/support/ChildProcess.h"

#include "service/SecretServiceLibrary.h"
#include "service/TokenSecretSchema.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

extern char** environ;

namespace qvtest
{
namespace
{
bool busNameHasOwner (GDBusConnection* connection, const char* name)
{
    // Waits at most 2000 ms. The error is not asked for: a failed call counts as no owner, and the
    // polling loop in the constructor just asks again.
    auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner", g_variant_new ("(s)", name),
                                               G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr)
        return false;

    gboolean owned = FALSE;
    g_variant_get (reply, "(b)", &owned);
    g_variant_unref (reply);
    return owned != FALSE;
}

/** The bus and the keyring daemon, shared by every KeyringSession of this process. */
class PrivateKeyring
{
public:
    PrivateKeyring()
    {
        // Under the system's own temporary folder, not a test's private one: the daemons outlive
        // every test of the process.
        std::string pattern = P_tmpdir "/qvtest-keyring-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr)
            return;

        root = juce::File (pattern);

        const auto home = root.getChildFile ("home");
        // Holds the bus socket and serves as XDG_RUNTIME_DIR, which the XDG specification wants
        // open to its owner alone, hence mode 0700.
        const auto runtime = root.getChildFile ("run");
        home.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        address = "unix:path=" + runtime.getChildFile ("bus").getFullPathName();

        // Built from nothing instead of copied from environ, so it carries neither the developer's
        // HOME nor their bus address.
        juce::StringArray env { "PATH=/usr/bin:/bin",
                                "HOME=" + home.getFullPathName(),
                                "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
                                "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                "DBUS_SESSION_BUS_ADDRESS=" + address };

        if (! bus.start ({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address },
                         env, root.getChildFile ("dbus.log")))
            return;

        // Our own connection, made before the keyring starts: the client library's shared one
        // must not end the process when the bus goes away at exit.
        connection = connectWhenReady();

        if (connection == nullptr)
            return;

        // A non-empty password on stdin unlocks (and on first use creates) the login keyring,
        // so that no prompt is ever needed.
        if (! startKeyring (env))
            return;

        // Polls for about 5 seconds (500 times 10 ms) plus the time of the calls. The loop ends
        // the same way on success and on giving up, so the name is checked once more below.
        for (int i = 0; i < 500 && ! busNameHasOwner (connection, "org.freedesktop.secrets"); ++i)
            juce::Thread::sleep (10);

        if (! busNameHasOwner (connection, "org.freedesktop.secrets"))
            return;

        ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);

        // GLib makes one shared session connection per process and reads the address from the
        // environment when it first connects, so the variable has to be set before this call.
        if (auto* shared = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, nullptr))
        {
            g_dbus_connection_set_exit_on_close (shared, FALSE);
            sharedConnection = shared;
            running = true;
        }
    }

    ~PrivateKeyring()
    {
        if (keyringPid > 0)
        {
            ::kill (keyringPid, SIGTERM);
            int status = 0;

            // Gives SIGTERM about 3 seconds. Once waitpid has reaped the daemon, the call after
            // the loop returns -1 rather than 0, so SIGKILL is sent only to one still running.
            for (int i = 0; i < 300 && ::waitpid (keyringPid, &status, WNOHANG) == 0; ++i)
                juce::Thread::sleep (10);

            if (::waitpid (keyringPid, &status, WNOHANG) == 0)
            {
                ::kill (keyringPid, SIGKILL);
                ::waitpid (keyringPid, &status, 0);
            }
        }

        bus.stop (2000);

        if (connection != nullptr)
            g_object_unref (connection);

        if (sharedConnection != nullptr)
            g_object_unref (sharedConnection);

        root.deleteRecursively();
    }

    bool running = false;
    juce::String address;

private:
    GDBusConnection* connectWhenReady()
    {
        // The socket appears some time after the daemon starts, so failed attempts are repeated,
        // but not once the bus process has gone.
        for (int i = 0; i < 500 && bus.isRunning(); ++i)
        {
            auto* c = g_dbus_connection_new_for_address_sync (
                address.toRawUTF8(),
                (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);

            if (c != nullptr)
            {
                g_dbus_connection_set_exit_on_close (c, FALSE);
                return c;
            }

            juce::Thread::sleep (10);
        }

        return nullptr;
    }

    bool startKeyring (const juce::StringArray& env)
    {
        int fds[2];

        // Close-on-exec keeps the write end out of the daemon, which would otherwise hold its own
        // stdin open and never see its end. The copy that dup2 makes on descriptor 0 does not
        // carry the flag.
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return false;

        std::vector<std::string> argStorage { "/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                              "--components=secrets" };
        std::vector<std::string> envStorage;

        for (const auto& e : env)
            envStorage.push_back (e.toStdString());

        std::vector<char*> argv, envp;

        // Pointers are taken only when both string vectors are complete, as growing them could
        // move the characters.
        for (auto& s : argStorage)
            argv.push_back (s.data());

        for (auto& s : envStorage)
            envp.push_back (s.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const auto log = root.getChildFile ("keyring.log").getFullPathName();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], 0);
        posix_spawn_file_actions_addopen (&actions, 1, log.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        const auto result = posix_spawn (&keyringPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[0]);

        if (result != 0)
        {
            // The pid is unspecified after a failed spawn, and the destructor signals any pid
            // above 0.
            keyringPid = -1;
            ::close (fds[1]);
            return false;
        }

        const char password[] = "throw-away";
        // Leaves out the terminating zero: the array has 11 bytes, 10 are written.
        const auto written = ::write (fds[1], password, sizeof (password) - 1);
        ::close (fds[1]);
        return written == (ssize_t) (sizeof (password) - 1);
    }

    juce::File root;
    ChildProcess bus;
    pid_t keyringPid = -1;
    GDBusConnection* connection = nullptr;
    GDBusConnection* sharedConnection = nullptr;
};

// The static is initialised once, even if threads race for it, and a failed start is not tried
// again.
PrivateKeyring& privateKeyring()
{
    // Lives until the process exits, then stops both daemons.
    static PrivateKeyring keyring;
    return keyring;
}
} // namespace

KeyringSession::KeyringSession() { privateKeyring(); }

bool KeyringSession::isRunning() const { return privateKeyring().running; }

juce::String KeyringSession::busAddress() const { return privateKeyring().address; }

juce::String KeyringSession::lookupToken (const juce::String& service)
{
    // Through the same lazily opened library as the store, so that no test binary maps libsecret
    // before the store under test first needs it.
    const auto* secrets = qv::secretServiceLibrary();

    if (secrets == nullptr)
        return {};

    auto* secret = secrets->passwordLookupBinary (&qv::tokenSecretSchema(), nullptr, nullptr,
                                                  "service", service.toRawUTF8(), "account", "jwt", nullptr);
    if (secret == nullptr)
        return {};

    gsize length = 0;
    const auto* bytes = secrets->valueGet (secret, &length);
    // Copies the bytes by length, before the unref below can free them.
    auto text = juce::String::fromUTF8 (bytes, (int) length);
    secrets->valueUnref (secret);
    return text;
}

bool KeyringSession::storeRawToken (const juce::String& service, const juce::MemoryBlock& bytes)
{
    const auto* secrets = qv::secretServiceLibrary();

    if (secrets == nullptr)
        return false;

    // The length is passed explicitly, so bytes that are not valid text, zeros included, are
    // stored as they are.
    auto* value = secrets->valueNew (static_cast<const gchar*> (bytes.getData()), (gssize) bytes.getSize(), "text/plain");
    const auto ok = secrets->passwordStoreBinary (&qv::tokenSecretSchema(), SECRET_COLLECTION_DEFAULT, "test item", value,
                                                       nullptr, nullptr,
                                                       "service", service.toRawUTF8(), "account", "jwt", nullptr);
    secrets->valueUnref (value);
    return ok != FALSE;
}
} // namespace qvtest
