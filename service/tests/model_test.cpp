// Long random sequences of line and session operations by several users, each result and the
// whole state compared with a small reference model of locks, versions, display order and events.
// LUMO_MODEL_SEED=n runs the sequences from seed n on.
#include <cstdlib>
#include <random>
#include <sstream>

#include "fixture.h"

namespace lmtest {
namespace {

// A line's id is its index in Model::lines, not lnr. Loaded and appended lines start with their
// 1-based position in lnr, and put, getlock and rellock replace it with the id.
struct ModelLine {
  somLong lnr;
  std::string text;
  std::string lock;
  somLong vnr = 0;
  somLong ltime = 0;
};

// What the service should do, written as plainly as possible.
struct Model {
  // Indexed by id. Nothing is erased here, so ids stay valid and a deleted line can still be
  // locked, changed or released.
  std::vector<ModelLine> lines;
  // Ids of the shown lines from top to bottom. Deleting a line removes its id from here alone.
  std::vector<somLong> order;
  // Holds -1 for a change of users, -2 for a change of structure, otherwise a line number. Entries
  // are only added at the end, so an index a reader remembers stays a valid place to continue
  // from.
  std::vector<somLong> events;
  std::vector<std::string> users;

  bool exists(somLong id) const { return id >= 0 && id < static_cast<somLong>(lines.size()); }
  // Gives -1 for a hidden line as well as for an unknown id; ins and del both rely on that.
  long position(somLong id) const {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == id) return static_cast<long>(i);
    return -1;
  }
  somLong locked(somLong id, const std::string& user) const {
    if (!exists(id)) return -1;
    const ModelLine& l = lines[id];
    // The comparison is strict, so a lock exactly LockTimeout old still holds. The holder gets 0,
    // the same as for a free line.
    if (l.lock.empty() || clockNow - l.ltime > LockTimeout || l.lock == user) return 0;
    return -2;
  }
  // The order of the tests decides the result when several apply: a stale version on a line locked
  // by someone else gives -2, not -3. A null vnr skips the version test.
  somLong check(somLong id, const somLong* vnr, const std::string& user) const {
    if (!exists(id)) return -1;
    if (locked(id, user) != 0) return -2;
    if (vnr != nullptr && *vnr < lines[id].vnr) return -3;
    return 0;
  }
  somLong now() const { return static_cast<somLong>(clockNow); }

  // The caller's version becomes the stored one, so it may jump ahead: with 4 stored, 3 is refused
  // with -3, while 4 and 6 are accepted and kept. The lock name stays and its time is renewed.
  somLong put(somLong id, const std::string& text, somLong vnr, const std::string& user) {
    if (somLong r = check(id, &vnr, user)) return r;
    ModelLine& l = lines[id];
    l = {id, text, l.lock, vnr, now()};
    events.push_back(id);
    return 0;
  }
  // Unlike put, this keeps the stored version even when the caller passes a higher one.
  somLong getlock(somLong id, somLong vnr, const std::string& user) {
    if (somLong r = check(id, &vnr, user)) return r;
    ModelLine& l = lines[id];
    l = {id, l.text, user, l.vnr, now()};
    events.push_back(id);
    return 0;
  }
  // Needs no version and also succeeds on a line nobody has locked, which still records an event.
  somLong rellock(somLong id, const std::string& user) {
    if (somLong r = check(id, nullptr, user)) return r;
    ModelLine& l = lines[id];
    l = {id, l.text, "", l.vnr, 0};
    events.push_back(id);
    return 0;
  }
  somLong ins(somLong after, const std::string& user) {
    // For an unknown or hidden anchor position gives -1, so pos becomes 0. That would mean the
    // front of the text, hence the separate test for after != -1 below.
    long pos = after == -1 ? 0 : position(after) + 1;
    if (after != -1 && pos == 0) return -2;
    const somLong id = static_cast<somLong>(lines.size());
    // The new line is locked by its creator but with time 0, so the lock counts as expired once
    // the clock has passed LockTimeout.
    lines.push_back({id, "", user, 0, 0});
    order.insert(order.begin() + pos, id);
    events.push_back(-2);
    events.push_back(id);
    return id;
  }
  somLong del(somLong id, somLong vnr, const std::string& user) {
    if (somLong r = check(id, &vnr, user)) return r;
    long pos = position(id);
    if (pos < 0) return -1;
    order.erase(order.begin() + pos);
    events.push_back(-2);
    return 0;
  }
  somLong append(somLong lnr, somLong vnr) {
    // lnr is a position but is first looked up as an id. With four line objects and two of them
    // hidden, position 3 would be next, yet id 3 exists and the result is -4. With only one
    // hidden, position 4 passes both tests.
    if (exists(lnr)) return -4;
    if (lnr != static_cast<somLong>(order.size()) + 1) return -1;
    order.push_back(static_cast<somLong>(lines.size()));
    lines.push_back({lnr, "", "", vnr, 0});
    // The event carries the position given by the caller, not the id of the new line.
    events.push_back(lnr);
    return 0;
  }
  somLong join(const std::string& user) {
    // The same name may join more than once; leave then takes out the earliest entry only.
    users.push_back(user);
    events.push_back(-1);
    return 0;
  }
  somLong leave(const std::string& user) {
    for (size_t i = 0; i < users.size(); ++i) {
      if (users[i] == user) {
        users.erase(users.begin() + static_cast<long>(i));
        events.push_back(-1);
        return 0;
      }
    }
    return -1;
  }
  // The first two slots are flags, so repeated user or structure changes collapse into one value
  // each. Line events follow in their order, duplicates included: -1, 7, -2, 7 becomes -1, -2, 7,
  // 7.
  std::vector<somLong> answer(somLong* count) const {
    const somLong total = static_cast<somLong>(events.size());
    const somLong from = std::clamp<somLong>(*count, 0, total);
    std::vector<somLong> a{EventNone, EventNone};
    for (somLong i = from; i < total; ++i) {
      if (events[i] == -1)
        a[0] = -1;
      else if (events[i] == -2)
        a[1] = -2;
      else
        a.push_back(events[i]);
    }
    *count = total;
    return a;
  }
};

// Every number is followed by a space, so messages can append more text directly.
std::string join(const std::vector<somLong>& v) {
  std::string s;
  for (somLong x : v) s += std::to_string(x) + " ";
  return s;
}

class ModelTest : public ServiceTest {
 protected:
  // Runs one sequence; false (after reporting it) at the first difference.
  bool run(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    // A plain remainder is used because the standard fixes the output of mt19937 but not that of
    // its distributions; a seed thus draws the same numbers with every library.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Two names differ only in case, which shows up any comparison of users that ignores it.
    const char* const kUsers[] = {"anna", "bert", "Anna"};
    std::ostringstream log;

    // One test runs many sequences, so each starts with a new service to match its empty model.
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    Model model;
    const int initial = 1 + pick(4);
    std::string file;
    for (int i = 0; i < initial; ++i) {
      file += (i > 0 ? "\r\n" : "") + std::string("line") + std::to_string(i);
      model.lines.push_back({i + 1, "line" + std::to_string(i), "", 0, 0});
      model.order.push_back(i);
    }
    log << "load " << initial << " lines\n";
    if (load(file) != initial) return report(seed, log, "load");
    // Each user reads events from an own index, kept once for the service and once for the model,
    // so a wrong count from the service cannot leak into the expected answer.
    somLong counts[3] = {0, 0, 0};
    somLong modelCounts[3] = {0, 0, 0};

    for (int step = 0; step < steps; ++step) {
      const int u = pick(3);
      const std::string user = kUsers[u];
      const somLong lines = static_cast<somLong>(model.lines.size());
      // Ranges from -1 to lines + 1. With 4 line objects that is -1 to 5, of which 0 to 3 exist,
      // so both ends are overrun now and then.
      const somLong id = static_cast<somLong>(pick(static_cast<int>(lines) + 3)) - 1;
      const somLong baseVnr = model.exists(id) ? model.lines[id].vnr : 0;
      // One below, equal to or one above the stored version: the first is stale, the other two are
      // accepted.
      const somLong vnr = baseVnr + pick(3) - 1;
      somLong got = 0, want = 0;
      switch (pick(12)) {
        case 0:
          clockNow += std::vector<int>{0, 1, 60, 119, 120, 121, 200}[pick(7)];
          log << "clock +> " << clockNow << "\n";
          // Moving the clock calls no operation, so there is no result or state to compare.
          continue;
        case 1: {
          const std::string text = "t" + std::to_string(step);
          log << user << " put_lmline " << id << " " << text << " " << vnr;
          got = LmService_put_lmline(svc, &ev, id, text.c_str(), vnr, user.c_str());
          want = model.put(id, text, vnr, user);
          break;
        }
        case 2:
        case 3:
          log << user << " getlock " << id << " " << vnr;
          got = LmService_getlock(svc, &ev, id, vnr, user.c_str());
          want = model.getlock(id, vnr, user);
          break;
        case 4:
          log << user << " rellock " << id;
          got = LmService_rellock(svc, &ev, id, user.c_str());
          want = model.rellock(id, user);
          break;
        case 5: {
          const somLong after = pick(4) == 0 ? -1 : id;
          log << user << " ins_lmline " << after;
          LmLine* l = nullptr;
          got = LmService_ins_lmline(svc, &ev, after, &l, user.c_str());
          want = model.ins(after, user);
          // The object handed out must be the very one stored under the returned id, not a copy.
          if (got >= 0 && l != line(got)) return report(seed, log, "ins_lmline's line object");
          break;
        }
        case 6:
          log << user << " del_lmline " << id << " " << vnr;
          got = LmService_del_lmline(svc, &ev, id, vnr, user.c_str());
          want = model.del(id, vnr, user);
          break;
        case 7: {
          // Of the three positions drawn, only the middle one, display length + 1, can be
          // accepted.
          const somLong lnr = static_cast<somLong>(model.order.size()) + pick(3);
          log << user << " appendline " << lnr << " " << vnr;
          got = LmService_appendline(svc, &ev, lnr, vnr, user.c_str());
          want = model.append(lnr, vnr);
          break;
        }
        case 8:
          log << user << " locked " << id;
          got = LmService_locked(svc, &ev, id, user.c_str());
          want = model.locked(id, user);
          break;
        case 9:
          log << user << " joinsession";
          got = LmService_joinsession(svc, &ev, user.c_str());
          want = model.join(user);
          break;
        case 10:
          log << user << " leavesession";
          got = LmService_leavesession(svc, &ev, user.c_str());
          want = model.leave(user);
          break;
        case 11: {
          log << user << " getevents " << counts[u];
          const std::vector<somLong> answer = events(&counts[u]);
          const std::vector<somLong> expected = model.answer(&modelCounts[u]);
          log << " -> " << join(answer) << "\n";
          if (answer != expected || counts[u] != modelCounts[u])
            return report(seed, log,
                          "getevents answered " + join(answer) + "expected " + join(expected));
          continue;
        }
      }
      // Logged before the comparison, so the report ends with the failing call and its result.
      log << " -> " << got << "\n";
      if (got != want)
        return report(seed, log,
                      "result " + std::to_string(got) + ", expected " + std::to_string(want));
      // Runs after refused calls too, which proves that they leave the state unchanged.
      if (std::string diff = compare(model); !diff.empty()) return report(seed, log, diff);
    }
    return true;
  }

  // The first difference between the service's state and the model's, or "".
  std::string compare(const Model& model) {
    if (order() != model.order) return "display order " + join(order());
    somSeqObject all = LmText_get_seqLines(svc, &ev);
    // The lengths must agree before the loop below, which indexes the service's buffer by the
    // model's size.
    if (all._length != model.lines.size() ||
        LmText_get_nLines(svc, &ev) != static_cast<somLong>(model.lines.size()))
      return "number of line objects";
    for (size_t id = 0; id < model.lines.size(); ++id) {
      const ModelLine& m = model.lines[id];
      LmLine* l = all._buffer[id];
      if (LmLine_get_lnr(l, &ev) != m.lnr || LmLine_get_line(l, &ev) != m.text ||
          LmLine_get_lock(l, &ev) != m.lock || LmLine_get_vnr(l, &ev) != m.vnr ||
          LmLine_get_ltime(l, &ev) != m.ltime)
        return "values of line " + std::to_string(id);
    }
    somSeqLong recorded = LmService_get_events(svc, &ev);
    // The whole list is compared, so an event in the wrong place is found even if no user has
    // asked for it yet.
    if (std::vector<somLong>(recorded._buffer, recorded._buffer + recorded._length) !=
            model.events ||
        LmService_get_eventcnt(svc, &ev) != static_cast<somLong>(model.events.size()))
      return "event list";
    if (users() != model.users) return "user list";
    return "";
  }

  // Records a non-fatal failure and returns false, so run can report and stop in one statement.
  bool report(unsigned seed, const std::ostringstream& log, const std::string& what) {
    ADD_FAILURE() << "seed " << seed << ": " << what << "\nsequence:\n" << log.str();
    return false;
  }
};

TEST_F(ModelTest, RandomSequencesAgreeWithTheModel) {
  const char* fromEnv = std::getenv("LUMO_MODEL_SEED");
  // With LUMO_MODEL_SEED=17 the seeds 17 to 316 are run. A value that is not a number becomes seed
  // 0.
  const unsigned first = fromEnv != nullptr ? static_cast<unsigned>(std::atol(fromEnv)) : 1;
  for (unsigned seed = first; seed < first + 300; ++seed)
    if (!run(seed, 400)) break;
}

}  // namespace
}  // namespace lmtest
