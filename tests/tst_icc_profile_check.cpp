/*
 * Builds small ICC profiles in memory and checks which of them checked_icc_profile accepts, and
 * what table sizes it reports for those. Most limits are tested in pairs: the largest accepted
 * value stands among the passing rows and the next one up among the refused rows, as with 16 and
 * 17 elements or 100 and 101 tags, so a changed limit needs both rows changed. Refused rows are
 * either built past a limit or made by overwriting one field of a profile that is otherwise well
 * formed.
 */
#include "batch/codec/icc_profile_check.h"
#include "icc_inputs.h"
#include "test_support.h"

#include <QDir>
#include <QtTest>

namespace {

using Hostile::IccTable;

QByteArray matrices(int count)
{
    return Hostile::cmyk_profile_with_elements(QVector<QByteArray>(count, Hostile::mpe_matrix(3, 3)));
}

// The leading matrix turns the profile's four channels into as many as the CLUT takes. With two
// grid points a side the table stays small, 2^9 x 3 = 1,536 floats for 9 inputs, so a refusal
// comes from the number of inputs and not from the size.
QByteArray clut_of_inputs(int inputs)
{
    return Hostile::cmyk_profile_with_elements(
        {Hostile::mpe_matrix(4, inputs), Hostile::mpe_float_clut(inputs, 3, 2)});
}

QByteArray curve_set_of_segments(int segments)
{
    return Hostile::cmyk_profile_with_elements(
        {Hostile::mpe_curve_set(4, segments), Hostile::mpe_matrix(4, 3)});
}

QByteArray tags(int count)
{
    QVector<Hostile::IccTag> tags;
    // Gives each tag its own four-letter name, zzaa, zzab and so on: i = 100 makes zzdw. Names
    // stay distinct up to 676 tags.
    for (int i = 0; i < count; ++i)
        tags.append({QByteArray("zz") + char('a' + i / 26) + char('a' + i % 26), QByteArray(12, 'x')});
    return Hostile::icc_profile(tags);
}

QByteArray a2b0_lut16(int entries)
{
    return Hostile::icc_profile({{"A2B0", Hostile::lut16_tag(4, 3, 9, entries)}});
}

// The profile with the byte `from` bytes after the first `type` replaced.
QByteArray with_byte_after(const QByteArray &icc, const char *type, int from, uchar value)
{
    // Counts from the start of the signature itself, so from = 0 overwrites its first letter. The
    // type must occur in the profile, as indexOf gives -1 otherwise and the write would land
    // elsewhere.
    return Hostile::with_icc_byte(icc, icc.indexOf(type) + from, value);
}

QByteArray with_word_after(const QByteArray &icc, const char *type, int from, quint32 value)
{
    return Hostile::with_icc_word(icc, icc.indexOf(type) + from, value);
}

}  // namespace

class IccProfileCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Real profiles and every table kind, each at a bound.
    void profiles_within_the_bounds_pass_data()
    {
        QTest::addColumn<QByteArray>("icc");
        const QDir ghostscript(GHOSTSCRIPT_PROFILES);
        // A missing folder would list no files, and the rows for real profiles would vanish
        // without a failure.
        QVERIFY2(ghostscript.exists(),
                 "no " GHOSTSCRIPT_PROFILES " (Debian's libgs-common; scripts/setup installs it)");
        for (const QString &name : ghostscript.entryList({"*.icc"}, QDir::Files))
            QTest::newRow(qPrintable("Ghostscript's " + name)) << read_bytes(ghostscript.filePath(name));
        for (const int version : {2, 4}) {
            const auto row = [version](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1, version %2").arg(name).arg(version)));
            };
            row("lut8 17^4") << Hostile::cmyk_profile_with_table(IccTable::Lut8, 17, version);
            row("lut16 17^4") << Hostile::cmyk_profile_with_table(IccTable::Lut16, 17, version);
            row("lutAtoB 8-bit 17^4") << Hostile::cmyk_profile_with_table(IccTable::LutAtoB8, 17, version);
            row("lutAtoB 16-bit 17^4") << Hostile::cmyk_profile_with_table(IccTable::LutAtoB16, 17, version);
        }
        // 24^4 x 3 floats: 3.8 MiB, just within a table's bound.
        QTest::newRow("float CLUT 24^4") << Hostile::cmyk_profile_with_table(IccTable::FloatClut, 24);
        QTest::newRow("16 elements") << matrices(16);
        QTest::newRow("a CLUT of 8 inputs") << clut_of_inputs(8);
        QTest::newRow("16 curve segments") << curve_set_of_segments(16);
        // Here 1000 counts the samples of a segment, not segments, of which 17 are already too
        // many.
        QTest::newRow("a sampled curve segment")
            << Hostile::cmyk_profile_with_elements({Hostile::mpe_curve_set(4, 1000, true)});
        QTest::newRow("lut16 curves of 4096 points") << a2b0_lut16(4096);
        QTest::newRow("100 tags") << tags(100);
        // The header may declare less than the data holds; the opposite is refused below.
        QTest::newRow("data past the declared size") << matrices(2) + QByteArray(64, '\0');
    }

    void profiles_within_the_bounds_pass()
    {
        QFETCH(QByteArray, icc);
        QVERIFY(ImgsPress::checked_icc_profile(icc).has_value());
    }

    // clang-format off
    void profiles_beyond_the_bounds_are_refused_data()
    {
        QTest::addColumn<QByteArray>("icc");
        const QByteArray two = matrices(2);
        const int tag_entry = 128 + 4;
        QTest::newRow("size past the data") << Hostile::with_icc_word(two, 0, quint32(two.size() + 4));
        // The tag count ends at byte 132, so 131 bytes cannot hold even an empty tag table.
        QTest::newRow("size within the header") << Hostile::with_icc_word(two, 0, 131);
        QTest::newRow("no profile signature") << Hostile::with_icc_byte(two, 36, 'x');
        QTest::newRow("no data") << QByteArray();
        QTest::newRow("101 tags") << tags(101);
        // In 32 bits, 132 + 12 x count would wrap to 120 and seem to fit, so the table's end has
        // to be worked out without wrapping.
        QTest::newRow("a tag count of 2^32 - 1") << Hostile::with_icc_word(two, 128, 0xFFFFFFFF);
        // A tag entry holds name, offset and size, four bytes each, so + 4 is the offset and + 8
        // the size.
        QTest::newRow("a tag one byte past the end")
            << Hostile::with_icc_word(two, tag_entry + 8, quint32(two.size() - Hostile::first_tag_at(1) + 1));
        // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits.
        QTest::newRow("a tag whose end wraps")
            << Hostile::with_icc_word(Hostile::with_icc_word(two, tag_entry + 4, 0xFFFFFFF0), tag_entry + 8, 0x20);
        QTest::newRow("17 elements") << matrices(17);
        QTest::newRow("a chain of 20,000 matrices") << Hostile::cmyk_profile_with_matrix_chain(20000);
        // Skips the tag's 16-byte head, the first element's offset and size, and the second
        // element's offset, to reach the second element's size.
        QTest::newRow("an element past its tag") << with_word_after(two, "mpet", 16 + 8 + 4, 1000);
        QTest::newRow("a float CLUT of 48^4 declared, not held") << Hostile::cmyk_profile_declaring_float_clut();
        // 25^4 x 3 floats take 4,687,500 bytes, against 3,981,312 for the 24^4 table that passes.
        QTest::newRow("a float CLUT beyond a table's bound")
            << Hostile::cmyk_profile_with_table(IccTable::FloatClut, 25);
        QTest::newRow("a lut16 CLUT of 80^4 declared, not held") << Hostile::cmyk_profile_claiming_a_huge_table();
        // Held in full, this table would take 1,002,252 bytes, less than the 24^4 one that passes,
        // so only the missing data can refuse it.
        QTest::newRow("a float CLUT of 17^4 declared, not held")
            << Hostile::cmyk_profile_with_elements({Hostile::mpe_float_clut(4, 3, 17, false)});
        QTest::newRow("a lut16 CLUT of 17^4 declared, not held")
            << with_byte_after(Hostile::icc_profile({{"A2B0", Hostile::lut16_tag(4, 3, 2)}}), "mft2", 10, 17);
        QTest::newRow("a CLUT of 9 inputs") << clut_of_inputs(9);
        QTest::newRow("16 channels") << Hostile::cmyk_profile_with_elements({Hostile::mpe_matrix(4, 16), Hostile::mpe_matrix(16, 3)});
        // The grid sizes start 12 bytes into the element, one byte for each input; this sets the
        // third, leaving the others at 3.
        QTest::newRow("a grid of one point")
            << with_byte_after(Hostile::cmyk_profile_with_table(IccTable::FloatClut, 3), "clut", 12 + 2, 1);
        QTest::newRow("17 curve segments") << curve_set_of_segments(17);
        QTest::newRow("a sampled segment past its curve")
            << with_word_after(Hostile::cmyk_profile_with_elements({Hostile::mpe_curve_set(4, 1000, true)}), "samf", 8, 1001);
        QTest::newRow("an unknown element") << with_byte_after(two, "matf", 0, 'x');
        QTest::newRow("lut16 curves of 4097 points") << a2b0_lut16(4097);
        QTest::newRow("a lut16 CLUT of 9 inputs")
            << Hostile::icc_profile({{"A2B0", Hostile::lut16_tag(9, 3, 2)}});
        // Steps over the 32-byte head, three curves of 12 bytes and the CLUT's 16 grid bytes, to
        // the byte that gives the width of a value.
        QTest::newRow("a lutAtoB CLUT of 0-byte values")
            << with_byte_after(Hostile::cmyk_profile_with_table(IccTable::LutAtoB16, 5), "mAB ", 32 + 3 * 12 + 16, 0);
        const QByteArray a_to_b = Hostile::cmyk_profile_with_table(IccTable::LutAtoB16, 5);
        // A count of 1 asks for one 16-bit value after the curve's head, and the last curve has
        // nothing behind it in the tag.
        QTest::newRow("the last lutAtoB curve past the tag")
            << Hostile::with_icc_word(a_to_b, a_to_b.lastIndexOf("curv") + 8, 1);
        QTest::newRow("a lut16 as D2B0")
            << Hostile::icc_profile({{"D2B0", Hostile::lut16_tag(4, 3, 2)}});
        QTest::newRow("multiple processing elements as A2B0")
            << Hostile::icc_profile({{"A2B0", Hostile::mpe_tag(4, 3, {Hostile::mpe_matrix(4, 3)}, {0})}});
    }
    // clang-format on

    void profiles_beyond_the_bounds_are_refused()
    {
        QFETCH(QByteArray, icc);
        QVERIFY(!ImgsPress::checked_icc_profile(icc).has_value());
    }

    // What a conversion from the device reads: D2B0 before A2B0, whatever
    // the other tags hold.
    void the_conversion_table_is_the_one_little_cms_reads()
    {
        const QByteArray a2b0 = Hostile::lut16_tag(4, 3, 9);
        const QByteArray b2a0 = Hostile::lut16_tag(3, 4, 33);
        const QByteArray d2b0 = Hostile::mpe_tag(4, 3, {Hostile::mpe_float_clut(4, 3, 17)}, {0});
        const auto shape = [](const QVector<Hostile::IccTag> &tags) {
            // Dereferences the result unchecked, so the profiles given here must be ones that
            // pass.
            return *ImgsPress::checked_icc_profile(Hostile::icc_profile(tags));
        };
        const qint64 a_to_b = shape({{"A2B0", a2b0}}).conversion_table_bytes;
        const qint64 d_to_b = shape({{"D2B0", d2b0}}).conversion_table_bytes;
        // The CLUTs alone take 39,366 and 1,002,252 bytes, far enough apart for the comparisons
        // below to tell which table was chosen.
        QVERIFY(a_to_b > 9 * 9 * 9 * 9 * 3 * 2 && d_to_b > 17 * 17 * 17 * 17 * 3 * 4);
        QCOMPARE(shape({{"B2A0", b2a0}, {"A2B0", a2b0}}).conversion_table_bytes, a_to_b);
        QCOMPARE(shape({{"A2B0", a2b0}, {"D2B0", d2b0}}).conversion_table_bytes, d_to_b);
        // B2A0 leads to the device, not from it, so alone it leaves no conversion table, yet it
        // still counts towards the largest table below.
        QCOMPARE(shape({{"B2A0", b2a0}}).conversion_table_bytes, qint64(0));
        QVERIFY(shape({{"B2A0", b2a0}, {"A2B0", a2b0}}).largest_table_bytes > 33 * 33 * 33 * 4 * 2);
    }
};

QTEST_GUILESS_MAIN(IccProfileCheckTest)
#include "tst_icc_profile_check.moc"
