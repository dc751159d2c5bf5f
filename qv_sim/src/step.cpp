// World::step: one tick of the cell world.
//
//   1. fields      - keep every field's box awake, count ttl down, flag chunks
//   2. swap        - move the dirty rectangles into `work`, find chunks with work
//   3. passes      - four checkerboard colours in an order that rotates with
//                    the tick, run as one graph of chunk updates (and, on
//                    several threads, of the walks of the sparks they raise)
//   4. serial      - sparks and explosions raised by the passes, in order,
//                    three generations, at most 24 explosions
//
// Threading: the step owns the world. A chunk's update touches cells only a
// few beyond its border, so chunks of one colour, at least a whole chunk
// apart, never touch the same cell, and neither do any two chunks that are
// not neighbours. The passes therefore need no barriers: a chunk waits only
// on its neighbours of earlier passes, which keeps every pair of chunks that
// could meet in pass order, and so every cell's history, while threads never
// idle at the end of a pass. Shared dirty rectangles grow only through
// atomics. Events run in pass order, chunks ascending within a pass, each
// chunk's in the order raised, and every stream is seeded by tick, chunk
// and seed, so the result is the same on any number of threads.

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "qv_sim/world.hpp"
#include "rules.hpp"
#include "sim_detail.hpp"
#include "sparks.hpp"
#include "tasks/tasks.hpp"

namespace qv_sim {

namespace {

inline constexpr int MAX_EXPLOSIONS = 24;
inline constexpr int EVENT_GENERATIONS = 3;
// Sparks in a step for the next step to walk them in its graph.
inline constexpr std::size_t WALKED_SPARKS = 64;

// The cell box a field reaches.
detail::CellBox field_box(const Field& f) { return detail::disc_box(f.x, f.y, f.radius); }

void update_fields(World& w, std::uint8_t stamp) {
  std::fill(w.field_chunks.begin(), w.field_chunks.end(), std::uint8_t{0});
  if (w.fields.empty()) return;

  const View v = w.view(stamp);
  Ctx serial = Ctx::serial(Rng{});  // marking draws nothing
  for (const Field& f : w.fields) {
    const detail::CellBox b = field_box(f);
    v.mark(serial, b.x0, b.y0, b.x1, b.y1, true);
  }
  for (Field& f : w.fields) {
    if (f.ttl > 0) --f.ttl;
  }
  std::erase_if(w.fields, [](const Field& f) { return f.ttl == 0; });

  for (const Field& f : w.fields) {
    const detail::CellBox b = field_box(f);
    const std::int32_t x0 = std::max(0, b.x0), x1 = std::min(w.width - 1, b.x1);
    const std::int32_t y0 = std::max(0, b.y0), y1 = std::min(w.height - 1, b.y1);
    if (x1 < x0 || y1 < y0) continue;
    for (std::int32_t cy = y0 >> 6; cy <= y1 >> 6; ++cy) {
      for (std::int32_t cx = x0 >> 6; cx <= x1 >> 6; ++cx) {
        w.field_chunks[static_cast<std::size_t>(cy * w.chunks_w + cx)] = 1;
      }
    }
  }
}

// Chunks per swap job: one bit of the job's results per chunk.
inline constexpr std::size_t SWAP_BLOCK = 64;
inline constexpr TileRect EMPTY_RECT{};

// A chunk's tile rectangle, read and left empty. The swap runs while nothing
// else marks, so plain loads and stores do what exchanges would, without
// their locked instructions (16 tiles a chunk, every step).
TileRect take_rect(AtomicTileRect& a) {
  constexpr auto relaxed = std::memory_order_relaxed;
  const TileRect r{a.min_x.load(relaxed), a.min_y.load(relaxed), a.max_x.load(relaxed), a.max_y.load(relaxed)};
  if (r != EMPTY_RECT) {
    a.min_x.store(EMPTY_RECT.min_x, relaxed);
    a.min_y.store(EMPTY_RECT.min_y, relaxed);
    a.max_x.store(EMPTY_RECT.max_x, relaxed);
    a.max_y.store(EMPTY_RECT.max_y, relaxed);
  }
  return r;
}

struct SwapBits {
  std::uint64_t has_work = 0;  // some work rectangle is not empty
  std::uint64_t written = 0;   // some work rectangle is not the empty value
};

// Moves every dirty rectangle into `work`, leaving `dirty` empty, and
// returns per block of 64 chunks which have work. Only chunks whose
// possibly-dirty bit is set are read, the bits taken with one exchange per
// word; a sleeping world costs a scan of those words. An empty rectangle
// needs no exchange to stay empty, and `work` entries known to be empty are
// neither read nor written.
std::vector<SwapBits> swap_dirty(World& w) {
  const std::size_t n = w.chunk_count();
  const std::size_t blocks = (n + SWAP_BLOCK - 1) / SWAP_BLOCK;
  const bool known = w.work_bits.size() == blocks;
  std::vector<SwapBits> bits = tasks::map_range(blocks, [&w, n, known](std::size_t b) {
    SwapBits out;
    const std::size_t first = b * SWAP_BLOCK, count = std::min(n - first, SWAP_BLOCK);
    const std::uint64_t in_world = count == SWAP_BLOCK ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const std::uint64_t maybe_written = known ? w.work_bits[b] : in_world;
    std::uint64_t flagged = w.dirty_bits[b].load(std::memory_order_relaxed);
    if (flagged != 0) flagged = w.dirty_bits[b].exchange(0, std::memory_order_acquire);
    // A marked chunk's cells may have changed: its material count is read
    // again (the bits are this job's own word).
    if (b < w.count_bits.size()) w.count_bits[b] |= flagged;
    for (std::uint64_t visit = (flagged | maybe_written) & in_world; visit != 0; visit &= visit - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(visit));
      const std::uint64_t bit = std::uint64_t{1} << k;
      TileRects& work = w.work[first + k];
      if ((flagged & bit) == 0) {  // nothing marked it: its rectangles are empty
        work.fill(EMPTY_RECT);
        continue;
      }
      ChunkDirty& d = w.dirty[first + k];
      const bool stale = (maybe_written & bit) != 0;
      bool any = false, written = false;
      for (std::size_t t = 0; t < TILES; ++t) {
        const TileRect r = take_rect(d.tiles[t]);
        if (r != EMPTY_RECT) {
          work[t] = r;
          written = true;
          any = any || !r.empty();
        } else if (stale) {
          work[t] = EMPTY_RECT;
        }
      }
      if (any) out.has_work |= bit;
      if (written) out.written |= bit;
    }
    return out;
  });
  w.work_bits.resize(blocks);
  for (std::size_t b = 0; b < blocks; ++b) w.work_bits[b] = bits[b].written;
  return bits;
}

// The step's chunk work as a graph for tasks::run_graph. Its jobs are the
// updates, job k < updates being the update of the k-th chunk with work in
// pass order, which waits on its neighbours with work in earlier passes;
// and with walks, job updates + k walking the sparks update k raised
// (walk_sparks), once the updates of that chunk and its eight neighbours
// are done, which are all that touch the cells its sparks reach, and the
// walks of its neighbours earlier in pass order. Items number the jobs in
// the order they are best run: each walk straight after the last update it
// waits on, so the walks keep pace with the passes instead of piling up
// behind the last of them.
struct StepGraph {
  std::vector<std::uint32_t> chunk;       // update job -> chunk index
  std::vector<std::uint32_t> job;         // item -> job
  std::vector<std::uint32_t> waits;       // item -> items it waits on
  std::vector<std::uint32_t> next_begin;  // item -> first of its successors in next
  std::vector<std::uint32_t> next;
  std::size_t updates = 0;

  std::span<const std::uint32_t> successors(std::size_t k) const {
    return {next.data() + next_begin[k], next.data() + next_begin[k + 1]};
  }
};

inline constexpr std::uint32_t NO_ITEM = 0xFFFFFFFFu;

// Calls f(j) for the update job of every chunk with work among chunk c's
// 3 x 3 neighbourhood, c's own included, in ascending chunk order.
template <class F>
void for_each_near(std::uint32_t c, std::int32_t chunks_w, std::int32_t chunks_h,
                   const std::vector<std::uint32_t>& job_of, F&& f) {
  const auto cx = static_cast<std::int32_t>(c % static_cast<std::uint32_t>(chunks_w));
  const auto cy = static_cast<std::int32_t>(c / static_cast<std::uint32_t>(chunks_w));
  for (std::int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, chunks_h - 1); ++y) {
    for (std::int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, chunks_w - 1); ++x) {
      const std::uint32_t j = job_of[static_cast<std::size_t>(y * chunks_w + x)];
      if (j != NO_ITEM) f(j);
    }
  }
}

// `passes` holds the chunks with work of each pass, ascending. job_of is
// chunk-indexed, all NO_ITEM on entry; on return it holds every chunk's
// update job, which the walks look up, until clear_jobs.
StepGraph step_graph(const std::array<std::vector<std::uint32_t>, 4>& passes, std::int32_t chunks_w,
                     std::int32_t chunks_h, std::vector<std::uint32_t>& job_of, bool walks) {
  StepGraph g;
  for (const std::vector<std::uint32_t>& list : passes) g.chunk.insert(g.chunk.end(), list.begin(), list.end());
  const std::size_t n = g.chunk.size();
  g.updates = n;
  const std::size_t items = walks ? 2 * n : n;
  for (std::size_t k = 0; k < n; ++k) job_of[g.chunk[k]] = static_cast<std::uint32_t>(k);
  const auto near = [&](std::size_t k, auto&& f) { for_each_near(g.chunk[k], chunks_w, chunks_h, job_of, f); };

  // The run order: every update, each followed by the walks whose last
  // update it is.
  std::vector<std::uint32_t> last(walks ? n : 0, 0), by_last(last.size());
  for (std::size_t k = 0; k < last.size(); ++k) {
    near(k, [&](std::uint32_t j) { last[k] = std::max(last[k], j); });
    by_last[k] = static_cast<std::uint32_t>(k);
  }
  std::stable_sort(by_last.begin(), by_last.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return last[a] < last[b]; });
  g.job.reserve(items);
  for (std::size_t u = 0, w = 0; u < n; ++u) {
    g.job.push_back(static_cast<std::uint32_t>(u));
    for (; w < by_last.size() && last[by_last[w]] == u; ++w)
      g.job.push_back(static_cast<std::uint32_t>(n + by_last[w]));
  }
  std::vector<std::uint32_t> item_of_job(items);
  for (std::size_t item = 0; item < items; ++item) item_of_job[g.job[item]] = static_cast<std::uint32_t>(item);

  g.waits.assign(items, 0);
  g.next_begin.resize(items + 1);
  g.next.reserve(walks ? n * 18 : n * 4);  // each neighbouring pair is one edge between updates
  const auto edge = [&](std::size_t job) {
    const std::uint32_t to = item_of_job[job];
    g.next.push_back(to);
    ++g.waits[to];
  };
  for (std::size_t item = 0; item < items; ++item) {
    g.next_begin[item] = static_cast<std::uint32_t>(g.next.size());
    const std::size_t k = g.job[item];
    if (k < n) {
      near(k, [&](std::uint32_t j) {
        // Neighbours differ in colour, so a later job is of a later pass.
        if (j > k) edge(j);
        if (walks) edge(n + j);
      });
    } else {
      near(k - n, [&](std::uint32_t j) {
        if (n + j > k) edge(n + j);
      });
    }
  }
  g.next_begin[items] = static_cast<std::uint32_t>(g.next.size());
  return g;
}

void clear_jobs(const StepGraph& g, std::vector<std::uint32_t>& job_of) {
  for (const std::uint32_t c : g.chunk) job_of[c] = NO_ITEM;
}

// ---------------------------------------------------------------- events
//
// The passes' events, raised[k] by update job k, run in that order: sparks,
// and explosions while fewer than MAX_EXPLOSIONS have gone off. On several
// threads, with a table whose events stay local (events_stay_local), the
// sparks' walks run in the graph and only their draws, the explosions and
// the sparks that had to wait for them run in order afterwards. A walk is
// put off to that serial run when its cells may meet those of an explosion,
// or of a walk put off, earlier in the list: then it must see what they
// leave. Events of chunks that are not neighbours never meet; those of
// neighbours meet in list order, which is the walks' order in the graph.

// What update k's sparks left to do after their walks: for every event, the
// end of its spark's blasts in `met`, or PUT_OFF.
struct Walks {
  std::vector<detail::SparkBlast> met;
  std::vector<std::uint32_t> ends;
};
inline constexpr std::uint32_t PUT_OFF = 0xFFFFFFFFu;

// Whether an event, the e-th raised by its update, must be run in order
// before any walk whose cells it may meet: every explosion, and every spark
// whose walk was put off.
bool runs_in_order(const Event& e, const Walks& w, std::size_t i) {
  return e.kind != EVENT_SPARK || w.ends[i] == PUT_OFF;
}

// The walks of update job k's sparks (job `updates + k` of the graph).
void walk_sparks(const View& v, const StepGraph& g, std::int32_t chunks_w, std::int32_t chunks_h,
                 const std::vector<std::uint32_t>& job_of, const std::vector<std::vector<Event>>& raised,
                 std::vector<Walks>& walks, std::size_t k) {
  const std::vector<Event>& own = raised[k];
  Walks& w = walks[k];
  w.ends.assign(own.size(), 0);
  Ctx marks = Ctx::serial(Rng{});  // walks draw nothing
  for (std::size_t i = 0; i < own.size(); ++i) {
    const Event& e = own[i];
    if (e.kind != EVENT_SPARK) continue;
    const detail::CellBox box = detail::event_box(e);
    // Whether one of update j's first `count` events runs in order and may
    // meet this spark's cells.
    const auto meets = [&](std::size_t j, std::size_t count) {
      for (std::size_t m = 0; m < count; ++m) {
        if (runs_in_order(raised[j][m], walks[j], m) && detail::overlap(detail::event_box(raised[j][m]), box))
          return true;
      }
      return false;
    };
    // The neighbours' events earlier in the list, then this update's own.
    bool put_off = false;
    for_each_near(g.chunk[k], chunks_w, chunks_h, job_of, [&](std::uint32_t j) {
      put_off = put_off || (j < k && meets(j, raised[j].size()));
    });
    if (put_off || meets(k, i)) {
      w.ends[i] = PUT_OFF;
      continue;
    }
    detail::spark_walk(v, marks, e.x, e.y, e.spark_power, w.met);
    w.ends[i] = static_cast<std::uint32_t>(w.met.size());
  }
}

// Runs the lists' events in order on serial's stream; `walks` is empty when
// no spark was walked. Explosion events go to serial.events.
void run_events(const View& v, Ctx& serial, std::span<const std::vector<Event>> raised, std::span<const Walks> walks,
                int& explosions) {
  for (std::size_t k = 0; k < raised.size(); ++k) {
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < raised[k].size(); ++i) {
      const Event& e = raised[k][i];
      if (e.kind == EVENT_SPARK) {
        const std::uint32_t end = walks.empty() ? PUT_OFF : walks[k].ends[i];
        if (end == PUT_OFF) {
          v.spark(serial, e.x, e.y, e.spark_power);
        } else {
          detail::spark_draws(serial, std::span<const detail::SparkBlast>(walks[k].met).subspan(start, end - start));
          start = end;
        }
      } else if (explosions < MAX_EXPLOSIONS) {
        v.explode(serial, e.x, e.y, e.radius, e.explosion_power);
        ++explosions;
      }
    }
  }
}

}  // namespace

void World::step() {
  const auto started = std::chrono::steady_clock::now();
  ++tick;
  const auto stamp = static_cast<std::uint8_t>(tick % 255 + 1);

  update_fields(*this, stamp);

  // Chunks with work, by colour (column parity | row parity << 1), ascending.
  const std::vector<SwapBits> swapped = swap_dirty(*this);
  std::array<std::vector<std::uint32_t>, 4> by_colour;
  std::array<std::vector<std::uint32_t>, 4> by_pass;
  std::uint64_t with_work = 0;
  for (std::size_t b = 0; b < swapped.size(); ++b) {
    for (std::uint64_t bits = swapped[b].has_work; bits != 0; bits &= bits - 1) {
      const auto i = static_cast<std::uint32_t>(b * SWAP_BLOCK + static_cast<std::size_t>(std::countr_zero(bits)));
      const std::uint32_t cx = i % static_cast<std::uint32_t>(chunks_w);
      const std::uint32_t cy = i / static_cast<std::uint32_t>(chunks_w);
      by_colour[(cx & 1u) | ((cy & 1u) << 1)].push_back(i);
      ++with_work;
    }
  }

  const View v = view(stamp);
  // The per-cell fields of every material, packed once per table.
  if (with_work != 0 && hot_for_ != materials) {
    hot_ = std::make_shared<const std::vector<rules::HotMaterial>>(rules::hot_table(*materials));
    events_local_ = detail::events_stay_local(*materials);
    hot_for_ = materials;
  }
  const rules::HotMaterial* hot = with_work != 0 ? hot_->data() : nullptr;
  for (std::uint64_t p = 0; p < 4; ++p) {
    const std::uint64_t a = (p + tick) & 1, b = ((p + tick) >> 1) & 1;
    by_pass[p] = std::move(by_colour[a | (b << 1)]);
  }
  if (job_of_chunk_.size() != chunk_count()) job_of_chunk_.assign(chunk_count(), NO_ITEM);
  // Walks pay for their share of the graph only where sparks are many; the
  // last step's count is the guess (either way the result is the same).
  const bool walk = with_work != 0 && events_local_ && tasks::max_threads() > 1 && sparks_ >= WALKED_SPARKS;
  StepGraph graph = step_graph(by_pass, chunks_w, chunks_h, job_of_chunk_, walk);
  const std::size_t n = graph.updates;
  std::vector<std::vector<Event>> raised(n);
  std::vector<Walks> walks(walk ? n : 0);
  tasks::run_graph(
      graph.waits,
      [this, &v, hot, &graph, &raised, &walks, n](std::size_t item) {
        const std::size_t k = graph.job[item];
        if (k >= n) {
          walk_sparks(v, graph, chunks_w, chunks_h, job_of_chunk_, raised, walks, k - n);
          return;
        }
        const std::uint32_t c = graph.chunk[k];
        raised[k] = rules::update_chunk(v, c, tick, seed, work[c], hot);
      },
      [&graph](std::size_t k) { return graph.successors(k); });
  clear_jobs(graph, job_of_chunk_);

  // Sparks may set off explosions; explosions raise nothing. The chain is cut
  // after three generations and the blasts at 24 per step.
  Ctx serial = Ctx::serial(serial_stream(tick, seed));
  int explosions = 0;
  run_events(v, serial, raised, walks, explosions);
  sparks_ = 0;
  for (const std::vector<Event>& list : raised)
    sparks_ += static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const Event& e) { return e.kind == EVENT_SPARK; }));
  for (int gen = 1; gen < EVENT_GENERATIONS && !serial.events.empty(); ++gen) {
    const std::vector<Event> events = std::move(serial.events);
    serial.events.clear();
    run_events(v, serial, std::span(&events, 1), {}, explosions);
  }

  active_chunks = with_work;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (ns <= 0) {
    step_ms = 0.0f;
  } else {
    const auto secs = static_cast<float>(ns / 1000000000);
    const auto nanos = static_cast<float>(ns % 1000000000);
    step_ms = (secs + nanos / 1e9f) * 1000.0f;
  }
}

}  // namespace qv_sim
