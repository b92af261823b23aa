// Throughput of the expression evaluator (with and without name
// substitution), of loading a parameter-file section and of loading a
// message catalogue, on generated inputs of typical shape.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kelm_cfg.h"
#include "mathexpr.h"
#include "msg.h"

namespace {

// Times the expression evaluator, the parameter-file loader and the message catalogue on texts
// generated in memory. The two loading benchmarks write their text to the temporary folder through
// scratch before the timed loop and then load it by path. W widens such texts and names by turning
// each char into one UTF-16 unit, which is right for ASCII only.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string scratch(const char *name, const std::string &text)
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}

void BM_Evaluate(benchmark::State &state)
{
    // The text holds no names, so the evaluator gets a null record here.
    std::u16string text = u"2*SIN(30)+(3^2-1)/4-ABS(-1.25)*SQRT(16)";
    double r = 0;
    for (auto _ : state) {
        expvars_evaluate(nullptr, text.c_str(), &r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Evaluate);

void BM_EvaluateWithNames(benchmark::State &state)
{
    // The record is followed by room for its variables, hence the byte array aligned for double.
    // The 16 in the size, v->N and the loop bound below must agree.
    alignas(double) unsigned char room[EXPVARS_RECORD_SIZE(16)] = {};
    EXPRESSION_VARS *v = reinterpret_cast<EXPRESSION_VARS *>(room);
    v->N = 16;
    v->L = 16;
    v->M = 8;
    // The sizes must be in the record before this call, as it gets nothing else to go by.
    if (expvars_alloc(v) != EXPR_OK) return;
    short n;
    for (int i = 0; i < 16; i++) {
        std::u16string name = W("V" + std::to_string(i));
        expvars_setname(v, name.c_str(), EXPR_KIND_DOUBLE, &n);
        // The names are set in order, so slot i is taken as the value of Vi: V3 is 3 and V3^2 adds
        // 9.
        v->doubles[i] = i;
    }
    std::u16string text = u"V1*V2+V3^2-(V15/V4)+V10*SIN(V12)";
    double r = 0;
    for (auto _ : state) {
        expvars_evaluate(v, text.c_str(), &r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    expvars_free(v);
}
BENCHMARK(BM_EvaluateWithNames);

void BM_LoadSection(benchmark::State &state)
{
    std::string text;
    for (int s = 0; s < 20; s++) {
        text += "[S" + std::to_string(s) + "]\r\n";
        for (int i = 0; i < 100; i++)
            text += "$NAME" + std::to_string(i) + " = " + std::to_string(i) + ", 2*" + std::to_string(i) +
                    " ; comment " + std::to_string(i) + "\r\n";
    }
    std::u16string path = W(scratch("kelm_bench_params.cfg", text));
    RP_load_file_param(path.c_str());
    for (auto _ : state) {
        // The last of the 20 sections is asked for, so a search from the top has to pass the other
        // 19. The file writes its names with a leading $, the lookup leaves it out.
        RP_load_section(u"[S19]");
        double d = 0;
        RP_fget_params(u"NAME99", u"d", &d);
        benchmark::DoNotOptimize(d);
    }
    // Counts the whole file for each iteration, not just the section loaded.
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    RP_free_file();
}
BENCHMARK(BM_LoadSection);

void BM_LoadCatalogue(benchmark::State &state)
{
    std::string text;
    for (int i = 0; i < 3000; i++) text += std::to_string(i) + ",  message text number " + std::to_string(i) + "\r\n";
    // The returned path is not needed: ie_message_load takes folder and name apart, so dir below
    // must follow the same TMPDIR rule as scratch.
    scratch("kelm_bench.mes", text);
    const char *tmp = getenv("TMPDIR");
    std::u16string dir = W(tmp && *tmp ? tmp : "/tmp");
    for (auto _ : state) {
        ie_message_load(dir.c_str(), u"kelm_bench.mes");
        // 2999 is the last message written, so the lookup reaches the end of the catalogue.
        benchmark::DoNotOptimize(ie_message_get(2999));
        // Freeing inside the loop makes each iteration load from nothing; its cost is part of the
        // time.
        ie_message_free();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_LoadCatalogue);

} // namespace

BENCHMARK_MAIN();
