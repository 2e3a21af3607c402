// Reading XML-RPC answers that a hostile blog fills with declarations ("<!x>") or ampersands:
// the time per byte must not grow with the answer's size (such an answer of 8 MB once took
// 109 s). Side by side: a normal answer of the same size (a long string value), and libxml2's
// own parser reading the same bytes, as a program that used it instead of our lenient reader
// would.
//   scripts/bench.sh --benchmark_filter=XmlRpcAnswer
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "publish/XmlRpcClient.h"

namespace {

std::string Head() { return "<?xml version=\"1.0\"?>\n<methodResponse><params><param>"; }
std::string Tail() { return "</param></params></methodResponse>"; }

std::string Answer(const std::string& kind, size_t bytes) {
    std::string filler;
    filler.reserve(bytes);
    if (kind == "declarations") {
        while (filler.size() < bytes) filler += "<!x>";
        return Head() + filler + "<value><int>1</int></value>" + Tail();
    }
    if (kind == "ampersands") {
        filler.assign(bytes, '&');
        return Head() + "<value><string>" + filler + "</string></value>" + Tail();
    }
    filler.assign(bytes, 'a');  // a normal answer: one long text
    return Head() + "<value><string>" + filler + "</string></value>" + Tail();
}

void Run(benchmark::State& state, const std::string& kind) {
    const std::string answer = Answer(kind, static_cast<size_t>(state.range(0)) << 20);
    kelpics::TRpcClientParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.ParseResponse(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}

void XmlRpcAnswer_Declarations(benchmark::State& s) { Run(s, "declarations"); }
void XmlRpcAnswer_Ampersands(benchmark::State& s) { Run(s, "ampersands"); }
void XmlRpcAnswer_NormalString(benchmark::State& s) { Run(s, "normal"); }

void XmlRpcAnswer_Libxml2NormalString(benchmark::State& state) {
    const std::string answer = Answer("normal", static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}

}  // namespace

BENCHMARK(XmlRpcAnswer_Declarations)->Arg(1)->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlRpcAnswer_Ampersands)->Arg(1)->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlRpcAnswer_NormalString)->Arg(1)->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlRpcAnswer_Libxml2NormalString)->Arg(1)->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
