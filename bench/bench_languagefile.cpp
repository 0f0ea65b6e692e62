// The language file comes from the language-update server: a file of 1.1 MB that holds
// nothing but stray end tags before its one group must still be read at once.
// Target: the scan of the 1.1 MB file well under one second.
#include <QString>
#include <benchmark/benchmark.h>

#include "core/LanguageFile.h"

namespace {

QString StrayEndTags(qsizetype bytes) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n");
    const QString stray = QStringLiteral("</LANGUAGE_GROUP>\r\n");
    while (text.size() < bytes) text += stray;
    return text + QStringLiteral("<LANGUAGE_GROUP xml:lang=\"en\">\r\n\t<LANGUAGE_NAME>English</LANGUAGE_NAME>\r\n"
                                 "\t<TRANSLATION_ITEMS>\r\n\t\t<A>one</A>\r\n\t</TRANSLATION_ITEMS>\r\n"
                                 "</LANGUAGE_GROUP>\r\n</XML_DIZ_INFO>\r\n");
}

void BM_LanguageNamesAfterStrayEndTags(benchmark::State& state) {
    const QString text = StrayEndTags(state.range(0));
    for (auto _ : state) {
        const QStringList names = LanguageFile::LanguageNames(text);
        if (names != QStringList{QStringLiteral("English")}) state.SkipWithError("wrong languages");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_LanguageNamesAfterStrayEndTags)->Arg(95 * 1024)->Arg(1100 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
