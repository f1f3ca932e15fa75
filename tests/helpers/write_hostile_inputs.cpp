// Writes every hostile input of the regression set into the folder given.
#include "hostile_inputs.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_hostile_inputs FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (const Hostile::Input &input : Hostile::all_inputs())
        write_bytes(folder + '/' + input.name, input.bytes);
    return 0;
}
