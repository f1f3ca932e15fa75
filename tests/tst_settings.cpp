/*
 * Checks that Settings::capture_working_folder derives the folder paths from the folder that is
 * current when it is called, and resets the width.
 */
#include "shell/settings.h"
#include "test_support.h"

#include <QDir>
#include <QtTest>

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void working_folders_come_from_the_current_folder_at_start()
    {
        const QString before = QDir::currentPath();
        QTemporaryDir start;
        QTemporaryDir later;
        QVERIFY(QDir::setCurrent(start.path()));
        // Any value other than 780 will do: the 780 checked below can then only come from the
        // capture call.
        Settings::new_width = 500;
        Settings::capture_working_folder();
        QVERIFY(QDir::setCurrent(later.path()));  // a later change has no effect

        const QString root = native(QDir(start.path()).absolutePath());
        QCOMPARE(Settings::appwdir, root);
        QCOMPARE(Settings::inputdir, root + QDir::separator() + "imgs");
        QCOMPARE(Settings::outputdir, root + QDir::separator() + "output_imgs");
        QCOMPARE(Settings::new_width, 780);
        QVERIFY(!QDir(Settings::inputdir).exists());  // start-up creates no folder
        QDir::setCurrent(before);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
