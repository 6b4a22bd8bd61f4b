// From the disc-change wait seeing a new, unnamed disc to the looked-up album
// title in the disc index's title field: against the local fake server (a
// fresh cache each time: the whole MusicBrainz round trip and the cover), and
// from the cache. The fake server and the widgets run offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "platform/lookup/Lookup.h"
#include "player/CDIndex.h"
#include "player/OnlineTitles.h"
#include "player/frmRightClick.h"
#include "tests/platform/lookup/FakeServices.h"
#include "tests/player/Fakes.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_lookup";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!std::getenv("PW_SOURCE_DIR"))
            setenv("PW_SOURCE_DIR", PW_SOURCE_DIR_DEFAULT, 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// The end-to-end test's three-track disc and its one matching release.
fake::Services& server() {
    static fake::Services* s = [] {
        QProcess p;
        p.start("python3",
                {QString::fromUtf8(std::getenv("PW_SOURCE_DIR")) + "/tests/e2e/lookup_scenario.py",
                 "one"});
        p.waitForFinished(10000);
        return new fake::Services(
            QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("routes").toArray());
    }();
    return *s;
}

void discChangeToProposal(benchmark::State& state, bool cached) {
    app();
    fake::Services& s = server();
    if (s.port() <= 0) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    QTemporaryDir keep;
    bool warmUp = cached;  // the first round fills the cache, untimed
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir fresh;
        platform::lookup::LookupCache cache((cached ? keep : fresh).path().toStdString());
        fakes::World w;
        w.mci.setMode("st");
        w.mci.answer("status cdaudio number of tracks", "3");
        w.mci.answer("status cdaudio length", "01:30:00");
        w.mci.answer("status cdaudio position track 1", "00:02:00");
        w.mci.answer("status cdaudio position track 2", "00:32:00");
        w.mci.answer("status cdaudio position track 3", "01:12:00");
        const std::string base = s.base().toStdString();
        auto config = platform::lookup::applyLookupVariable(
            base + "," + base + "," + base, platform::lookup::LookupConfig{}, nullptr);
        platform::lookup::TitleLookup lookup(*config, cache, {});
        player::OnlineTitles online(w.ctx, &lookup);
        w.ctx.online = &online;
        auto host = std::make_unique<player::frmRightClick>(w.ctx);
        if (!warmUp)
            state.ResumeTiming();

        host->Timer2Tick();  // the new disc is seen
        bool shown = QTest::qWaitFor(
            [&] {
                const player::CDIndex* index = host->discIndexWindow();
                return index && index->Title->text() == "Road Songs";
            },
            10000);

        if (!warmUp)
            state.PauseTiming();
        warmUp = false;
        if (!shown) {
            state.SkipWithError("the proposal never came");
            break;
        }
        // The cover comes after the titles; let it finish before the next round.
        (void)QTest::qWaitFor([&] { return !online.busy(); }, 10000);
        host.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_DiscChangeToProposalFromServer(benchmark::State& state) {
    discChangeToProposal(state, false);
}
void BM_DiscChangeToProposalFromCache(benchmark::State& state) {
    discChangeToProposal(state, true);
}
BENCHMARK(BM_DiscChangeToProposalFromServer)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DiscChangeToProposalFromCache)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
