#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/dir_walk.h"
#include "batch/picture_prefetch.h"
#include "shell/settings.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>

// The batch's outputs, named and read, after one run over pictures of every step.
namespace {

QMap<QString, QByteArray> outputs_of(bool read_ahead)
{
    WorkFolder work;
    work.create_both();
    write_picture(textured_picture(1560, 200), work.input("wide.jpg"), "jpeg");
    write_picture(textured_picture(780, 90), work.input("fits.jpg"), "jpeg");
    write_picture(textured_picture(1000, 300, QImage::Format_ARGB32), work.input("cutout.png"));
    write_picture(textured_picture(780, 60, QImage::Format_Grayscale8), work.input("grey.png"));
    write_picture(textured_picture(900, 200), work.input("misnamed.png"), "jpeg");
    LogCapture log;
    if (read_ahead)
        ImgsPress::run_batch();
    else
        ImgsPress::BFS_Dir(work.input(), ImgsPress::printDir, ImgsPress::printFile);
    QMap<QString, QByteArray> files;
    for (const QString &folder : {work.input(), work.output()})
        for (const QString &name : names_in(folder))
            files[QFileInfo(folder).fileName() + "/" + name] = read_bytes(folder + "/" + name);
    return files;
}

}  // namespace

class PicturePrefetchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_, out_;
    QString at(const QString &name) const { return dir_.path() + "/" + name; }
    QString output_folder() const { return out_.path(); }

    // The batch's order: withdraw at the file's turn, then look at it again.
    static std::optional<ImgsPress::PreparedPicture> take(ImgsPress::PicturePrefetch &prefetch,
                                                          const QString &announced, const QString &current)
    {
        std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(announced);
        if (!ahead)
            return std::nullopt;
        return ImgsPress::still_current(std::move(*ahead), current);
    }

private slots:
    void init()
    {
        write_picture(textured_picture(1560, 200), at("a.jpg"), "jpeg");
        write_picture(textured_picture(1000, 500), at("b.jpg"), "jpeg");
        write_picture(textured_picture(780, 90, QImage::Format_ARGB32), at("c.png"));
        write_bytes(at("notes.txt"), "not read ahead");
    }

    void prepares_in_order_what_was_announced()
    {
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("a.jpg"), at("notes.txt"), at("b.jpg"), at("c.png")});
        const auto a = take(prefetch, at("a.jpg"), at("a.jpg"));
        QVERIFY(a.has_value());
        QCOMPARE(a->size, QSize(1560, 200));
        QCOMPARE(picture_size(a->staged_path), QSize(780, 100));  // written ahead, synced, not yet in place
        QVERIFY(!take(prefetch, at("notes.txt"), at("notes.txt")).has_value());
        const auto c = take(prefetch, at("c.png"), at("c.png"));  // b is skipped and dropped
        QVERIFY(c.has_value());
        QVERIFY(c->staged_path.isEmpty());  // converted beside itself: nothing written ahead there
        QCOMPARE(QImage::fromData(c->encoded_jpeg).size(), QSize(780, 90));
        QVERIFY(!take(prefetch, at("b.jpg"), at("b.jpg")).has_value());
    }

    void a_file_changed_after_reading_ahead_is_prepared_again()
    {
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("b.jpg")});
        QTRY_COMPARE(prefetch.finished_count(), quint64(1));  // read ahead
        write_picture(textured_picture(2000, 100), at("b.jpg"), "jpeg");
        const auto b = take(prefetch, at("b.jpg"), at("b.jpg"));
        QVERIFY(!b || b->size == QSize(2000, 100));  // never the picture that was there before
    }

    void a_renamed_file_is_found_under_its_new_name()
    {
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("b.jpg")});
        QTRY_COMPARE(prefetch.finished_count(), quint64(1));
        QVERIFY(QFile::rename(at("b.jpg"), at("b2.jpg")));
        const auto b = take(prefetch, at("b.jpg"), at("b2.jpg"));
        QVERIFY(b.has_value());
        QCOMPARE(picture_size(b->staged_path), QSize(780, 390));
        QVERIFY(!take(prefetch, at("b.jpg"), at("gone.jpg")).has_value());
    }

    void errors_are_kept_for_the_files_turn()
    {
        write_bytes(at("broken.png"), "\x89PNG\r\n\x1a\n and then nothing");
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("broken.png")});
        const auto broken = take(prefetch, at("broken.png"), at("broken.png"));
        QVERIFY(broken.has_value());
        QVERIFY(broken->open_error.contains(at("broken.png")));
    }

    // Encoded on the workers, written at each file's turn: the same bytes.
    void outputs_are_those_of_a_batch_without_read_ahead()
    {
        const QMap<QString, QByteArray> ahead = outputs_of(true);
        const QMap<QString, QByteArray> at_turn = outputs_of(false);
        QCOMPARE(ahead.keys(), at_turn.keys());
        QCOMPARE(ahead.size(), 9);  // four outputs, five inputs (two converted or renamed)
        for (const QString &name : ahead.keys())
            QVERIFY2(ahead[name] == at_turn[name], qPrintable(name));
    }

    // Windows refuses to rename a file that is open; Linux does not, so
    // there this checks only that the withdrawn files come out whole.
    void a_withdrawn_file_is_held_by_no_worker()
    {
        const QByteArray jpeg = encode_picture(textured_picture(3000, 2000), "jpeg");
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << at(QString("big%1.png").arg(i));
            write_bytes(paths.last(), jpeg);
        }
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce(paths);
        for (const QString &path : paths) {
            std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
            QVERIFY(ahead.has_value());
            const QString renamed = path.left(path.size() - 4) + ".jpg";
            QVERIFY2(QFile::rename(path, renamed), qPrintable(path));
            const auto prepared = ImgsPress::still_current(std::move(*ahead), renamed);
            QVERIFY(prepared.has_value());
            QCOMPARE(prepared->size, QSize(3000, 2000));
            QVERIFY(prepared->pixels_error.isEmpty());
        }
    }

    void an_error_is_kept_only_under_the_name_it_names()
    {
        write_bytes(at("broken.png"), "\x89PNG\r\n\x1a\n and then nothing");
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("broken.png")});
        std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(at("broken.png"));
        QVERIFY(ahead.has_value());
        QVERIFY(QFile::rename(at("broken.png"), at("broken.jpg")));
        QVERIFY(!ImgsPress::still_current(std::move(*ahead), at("broken.jpg")).has_value());
    }
};

QTEST_GUILESS_MAIN(PicturePrefetchTest)
#include "tst_picture_prefetch.moc"
