// The main of every benchmark program: the client's code expects a Qt application object.
#include "brief.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return vesk::bench::runRegisteredBenchmarks(argc, argv);
}
