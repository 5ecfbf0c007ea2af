/*
 * Compares each recorded file on disk with the bytes the recording holds for it, then adds what
 * the late reader and the observer reported under the same name. The basic file is only checked
 * for changes; follow-on files are also sorted into repaired and missed, and the repaired ones
 * that were observed are timed. The files must come in recording order, because whether one queued
 * depends on the repair before it.
 */
#include "bench/check/SeriesVerdict.h"

#include <algorithm>
#include <exception>

namespace kestavo::bench {
namespace {

// A file that cannot be read counts as empty, so it is judged as missed and its whole recorded
// length as changed, without ending the run.
std::vector<std::byte> ReadIfThere(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

std::uint64_t Differences(const std::byte* a, const std::byte* b, std::size_t count) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) {
        differ += a[i] != b[i] ? 1 : 0;
    }
    return differ;
}

std::uint64_t LengthDifference(std::uint64_t a, std::uint64_t b) {
    // The values are unsigned, so the smaller is taken from the larger to keep the result from
    // wrapping.
    return a > b ? a - b : b - a;
}

// A file is ready once its last other holder has let go: the recorder, or
// the late reader when the write came after it.
std::int64_t ReadyNs(const ObservedFile& seen) {
    // With closing at 100, free at 250 and repair at 300 the file was ready at 250. With free at
    // 0, or not before the repair, closing counts instead.
    return seen.freeNs > 0 && seen.freeNs < seen.repairNs ? seen.freeNs : seen.closingNs;
}

}  // namespace

SeriesVerdict JudgeSeries(const std::string& folder, const std::vector<std::byte>& header,
                          const RecordingStream& stream, const std::vector<RecordedFile>& recorded,
                          const std::map<std::string, LateRead>& lateReads,
                          const std::map<std::string, ObservedFile>& observed) {
    SeriesVerdict verdict;
    std::vector<double> reactions;
    std::vector<double> alone;
    std::vector<double> queued;
    std::int64_t previousRepairNs = 0;
    for (const RecordedFile& file : recorded) {
        verdict.recorderFailures += file.recorderWriteOk ? 0 : 1;
        std::vector<std::byte> expected(file.size);
        stream.CopyOut(file.position, expected);
        const std::vector<std::byte> actual = ReadIfThere(folder + "/" + file.name);
        // The basic file is known by its place at the start of the recording, not by its name.
        const bool basic = file.position == 0;
        if (basic) {
            const std::size_t common = std::min(actual.size(), expected.size());
            verdict.basicBytesChanged += Differences(actual.data(), expected.data(), common) +
                                         LengthDifference(actual.size(), expected.size());
            continue;
        }

        ++verdict.followOns;
        // The size is tested first, so that the comparison never runs past the end of a short
        // file.
        const bool repaired = actual.size() >= header.size() &&
                              std::equal(header.begin(), header.end(), actual.begin());
        ++(repaired ? verdict.repaired : verdict.missed);

        // Past the template every byte must be the recorder's, and the file
        // keeps its length unless it was shorter than the template.
        const std::size_t from = std::min(header.size(), expected.size());
        const std::size_t common = std::min(actual.size(), expected.size());
        // A file cut to 1000 bytes under a 2048-byte template has nothing to compare here, and
        // common - from would wrap; the length check below counts its loss.
        if (common > from) {
            verdict.bytesChangedOutside +=
                Differences(actual.data() + from, expected.data() + from, common - from);
        }
        // A 1000-byte recording repaired with a 2048-byte template should now be 2048 bytes long;
        // left unrepaired, it should still be 1000.
        verdict.bytesChangedOutside += LengthDifference(
            actual.size(), std::max<std::uint64_t>(expected.size(), repaired ? header.size() : 0));

        const auto late = lateReads.find(file.name);
        const bool lateWritten = late != lateReads.end() && late->second.writtenWhileHeld;
        verdict.lateHeld += late != lateReads.end() ? 1 : 0;
        // A file counts once even when both holders saw a write.
        verdict.writtenWhileOpen += file.writtenWhileRecorderHeld || lateWritten ? 1 : 0;

        const auto seen = observed.find(file.name);
        // Missed files have been counted above but have no repair to time.
        if (!repaired) {
            continue;
        }
        if (seen == observed.end() || seen->second.repairNs == 0) {
            ++verdict.unobserved;
            continue;
        }
        verdict.writesPerRepairMax =
            std::max(verdict.writesPerRepairMax, seen->second.writesAfterClosing);
        const std::int64_t ready = ReadyNs(seen->second);
        const double reaction = static_cast<double>(seen->second.repairNs - ready) / 1e6;
        reactions.push_back(reaction);
        // A repairer that works one file after the other reaches this one only
        // after the previous one: when that was still waiting, this one queued.
        if (previousRepairNs > ready) {
            // If the previous repair was at 400 and this file was ready at 300, it queued; ready
            // at 500, it stood alone.
            ++verdict.queued;
            queued.push_back(reaction);
        } else {
            alone.push_back(reaction);
        }
        // Only timed repairs move this on, so a missed or unobserved file in between is passed
        // over.
        previousRepairNs = seen->second.repairNs;
    }
    verdict.reactionMs = SpreadOf(std::move(reactions));
    verdict.reactionAloneMs = SpreadOf(std::move(alone));
    verdict.reactionQueuedMs = SpreadOf(std::move(queued));
    return verdict;
}

}  // namespace kestavo::bench
