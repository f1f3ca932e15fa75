/*
 * Walks a small tree breadth first and depth first and compares the sequence of callbacks with one
 * derived from the folder's own listing. Trace gathers folder and file events in a single list, so
 * their order relative to each other is tested too. init() rebuilds the tree before every test,
 * which lets tests delete files, add links or change permissions. The later tests cover a missing
 * start, files that vanish during the walk, link cycles and folders that cannot be listed.
 */
#include "batch/batch_error.h"
#include "batch/dir_walk.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <optional>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

struct Trace {
    QStringList events;  // "dir:<path>" or "file:<path>"
    // The callback keeps a pointer to this Trace, so the object must stay in place until the walk
    // has ended.
    ImgsPress::PathCallback dirs()
    {
        return [this](const QString &p) {
            events << "dir:" + p;
        };
    }
    ImgsPress::PathCallback files()
    {
        return [this](const QString &p) {
            events << "file:" + p;
        };
    }
};

// Unsorted on purpose: the expected order is whatever the file system gives, so the tests assume
// no alphabetical order.
QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

}  // namespace

class DirWalkTest : public QObject {
    Q_OBJECT

private:
    // Made when the tests start: listing them (-functions) ends the program
    // without destroying this object, which would leave the folders behind.
    std::optional<QTemporaryDir> dir_;
    QString root_;

    // Paths are compared as strings, so they need the same native form as the ones the walk
    // reports.
    QString at(const QString &relative) const { return native(root_ + '/' + relative); }
    // Fits only the names directly under the root, where s is the one folder.
    QString event_for(const QString &name) const { return (name == "s" ? "dir:" : "file:") + at(name); }

private slots:
    void initTestCase() { dir_.emplace(); }

    void init()
    {
        root_ = native(dir_->path() + "/walk");
        // This removes the temporary folder itself as well; mkpath() on the next line creates it
        // again along with the tree.
        QDir(dir_->path()).removeRecursively();
        QDir().mkpath(root_ + "/s");
        write_bytes(at("a"), "a");
        write_bytes(at("b"), "b");
        write_bytes(at("s/c"), "c");
    }

    void breadth_first_follows_listing_level_by_level()
    {
        Trace trace;
        const QStringList visited = ImgsPress::BFS_Dir(root_, trace.dirs(), trace.files());

        QStringList expected {"dir:" + root_};
        for (const QString &name : listing(root_))
            expected << event_for(name);
        // s/c comes after the whole top level, wherever s stood in the listing.
        expected << "file:" + at("s/c");
        QCOMPARE(trace.events, expected);
        // The five are the root, a, b, s and s/c; the returned list holds folders and files alike.
        QCOMPARE(visited.size(), 5);
        QCOMPARE(visited.first(), root_);
    }

    void depth_first_takes_the_last_pending_first()
    {
        Trace trace;
        ImgsPress::DFS_Dir(root_, trace.dirs(), trace.files());

        QStringList expected {"dir:" + root_};
        QStringList names = listing(root_);
        // Pending entries work as a stack: with a listing of a, s, b the walk reports b, then s,
        // then s/c at once, and a last.
        std::reverse(names.begin(), names.end());
        for (const QString &name : names) {
            expected << event_for(name);
            if (name == "s")
                expected << "file:" + at("s/c");
        }
        QCOMPARE(trace.events, expected);
    }

    void callbacks_may_be_omitted()
    {
        QCOMPARE(ImgsPress::BFS_Dir(root_).size(), 5);
        QCOMPARE(ImgsPress::DFS_Dir(root_).size(), 5);
    }

    void missing_start_visits_nothing()
    {
        Trace trace;
        QVERIFY(ImgsPress::BFS_Dir(at("nothing"), trace.dirs(), trace.files()).isEmpty());
        QVERIFY(trace.events.isEmpty());
    }

    void start_on_a_file_calls_the_file_callback_once()
    {
        Trace trace;
        QCOMPARE(ImgsPress::BFS_Dir(at("a"), trace.dirs(), trace.files()), QStringList {at("a")});
        QCOMPARE(trace.events, QStringList {"file:" + at("a")});
    }

    void file_removed_after_listing_is_skipped()
    {
        QStringList seen;
        ImgsPress::BFS_Dir(root_, {}, [&](const QString &path) {
            seen << path;
            // Whichever of a and b is reported first removes both, so the other is already gone
            // when its turn comes although it was listed.
            for (const QString &other : {at("a"), at("b")})
                QFile::remove(other);
        });
        QCOMPARE(seen.size(), 2);  // the first of a and b, then s/c
        QCOMPARE(seen.last(), at("s/c"));
    }

    void link_cycles_end_and_each_real_folder_is_listed_once()
    {
#if defined(Q_OS_WIN)
        QSKIP("QFile::link makes .lnk shortcuts on Windows, plain files rather than links");
#endif
        QVERIFY(QFile::link(root_, at("s/up")));  // back to the start
        QVERIFY(QFile::link(at("s"), at("again")));  // a second way into s
        // A separate folder, so the link to it leads out of the tree; such a folder is still
        // walked, under the link's path.
        QTemporaryDir outside;
        write_bytes(outside.path() + "/far.png", "x");
        QVERIFY(QFile::link(outside.path(), at("out")));

        Trace trace;
        ImgsPress::BFS_Dir(root_, trace.dirs(), trace.files());
        const QStringList dirs = trace.events.filter(QRegularExpression("^dir:"));
        // s/up leads to the root and again to s, both already counted, so neither adds a folder.
        QCOMPARE(dirs.size(), 3);  // the start, s (by one of its names) and out
        QVERIFY(trace.events.contains("file:" + at("out/far.png")));
        // c can be reached through s and through again but must be reported once; the pattern
        // accepts either path.
        QCOMPARE(trace.events.filter(QRegularExpression("/c$")).size(), 1);
    }

    void unlistable_folder_is_an_error()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("refuses through Unix permission bits");
#else
        // Permission bits do not hold root back, so the walk would succeed and the test would
        // fail.
        if (geteuid() == 0)
            QSKIP("root lists every folder");
        // Without the read bit the folder still exists and is found in its parent, but its entries
        // cannot be listed.
        QFile::setPermissions(at("s"), QFileDevice::WriteOwner);
        // The outcome is only noted here, because a failing QVERIFY returns at once and would
        // leave s locked for the next init(), which has to delete it.
        bool thrown = false;
        try {
            ImgsPress::BFS_Dir(root_);
        } catch (const ImgsPress::BatchError &) {
            thrown = true;
        }
        QFile::setPermissions(at("s"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(thrown);
#endif
    }
};

QTEST_GUILESS_MAIN(DirWalkTest)
#include "tst_dir_walk.moc"
