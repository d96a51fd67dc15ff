// The classes as callers and the distribution layer see them: release positions, descriptors,
// signatures, stubs, exported names, the method trace, accessors and string ownership.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "fixture.h"

namespace lmtest {
namespace {

// Checks the three classes from the outside, as callers and the distribution layer reach them.
// Tables of expected methods are compared with the registered class descriptions, and calls made
// through raw tokens, dispatch stubs and somDispatch must reach the same bodies. Trace output,
// captured in a shared vector, then shows which bodies one call runs and in what order. The
// remaining tests cover the exported symbols, version checks on class creation, and who owns the
// strings passed in and out. The service under test, svc, and helpers such as load, line and order
// come from the ServiceTest fixture.
struct MethodCase {
  uint32_t position;
  const char* methodId;
  const char* descriptor;
  const char* signature;
};

// The parameter hides the function's own name inside the body. It matters for the object types
// alone: somTypeSeqObject with "LmLine" gives "seq<LmLine>", and a missing name gives "?". A type
// outside the switch also ends as "?", so it shows up as a mismatch against the tables.
std::string typeName(somType type, const char* typeName) {
  switch (type) {
    case somTypeVoid:
      return "void";
    case somTypeLong:
      return "long";
    case somTypeWord:
      return "word";
    case somTypeString:
      return "string";
    case somTypeObject:
      return typeName != nullptr ? typeName : "?";
    case somTypeSeqLong:
      return "seq<long>";
    case somTypeSeqString:
      return "seq<string>";
    case somTypeSeqObject:
      return std::string("seq<") + (typeName != nullptr ? typeName : "?") + ">";
  }
  return "?";
}

// Renders a signature in the notation of the tables below, for example "long(in long lnr, out
// LmLine line)". The mode is used directly as an index into kModes, so it relies on in, out and
// inout having the values 0, 1 and 2.
std::string describe(const somSignature& s) {
  std::string text = typeName(s.result, s.resultTypeName) + "(";
  static const char* const kModes[] = {"in", "out", "inout"};
  for (int i = 0; i < s.count; ++i) {
    const somParam& p = s.params[i];
    if (i > 0) text += ", ";
    text += std::string(kModes[p.mode]) + " " + typeName(p.type, p.typeName) + " " + p.name;
  }
  return text + ")";
}

// Declaration order, as the class descriptions list the methods.
const MethodCase kLmLine[] = {
    {1, "_get_lnr", "::LmLine::lnr", "long()"},
    {2, "_set_lnr", "::LmLine::lnr", "void(in long lnr)"},
    {3, "_get_line", "::LmLine::line", "string()"},
    {4, "_set_line", "::LmLine::line", "void(in string line)"},
    {5, "_get_lock", "::LmLine::lock", "string()"},
    {6, "_set_lock", "::LmLine::lock", "void(in string lock)"},
    {7, "_get_vnr", "::LmLine::vnr", "long()"},
    {8, "_set_vnr", "::LmLine::vnr", "void(in long vnr)"},
    {9, "_get_ltime", "::LmLine::ltime", "long()"},
    {10, "_set_ltime", "::LmLine::ltime", "void(in long ltime)"},
    {11, "set", "::LmLine::set",
     "void(in long lnr, in string line, in string lock, in long vnr, in long ltime)"},
};
// Rows follow declaration order, which differs from release order here: after position 8 come 13,
// 14, 15, 9, 16 and then 10 to 12. The position column must therefore not be replaced by the row
// index.
const MethodCase kLmText[] = {
    {1, "_get_seqLNr", "::LmText::seqLNr", "seq<long>()"},
    {2, "_set_seqLNr", "::LmText::seqLNr", "void(in seq<long> seqLNr)"},
    {3, "_get_seqLines", "::LmText::seqLines", "seq<LmLine>()"},
    {4, "_set_seqLines", "::LmText::seqLines", "void(in seq<LmLine> seqLines)"},
    {5, "_get_nLines", "::LmText::nLines", "long()"},
    {6, "_set_nLines", "::LmText::nLines", "void(in long nLines)"},
    {7, "_get_strFilePath", "::LmText::strFilePath", "string()"},
    {8, "_set_strFilePath", "::LmText::strFilePath", "void(in string strFilePath)"},
    {13, "loadtext", "::LmText::loadtext", "long(in string path)"},
    {14, "savetext", "::LmText::savetext", "long(in string path)"},
    {15, "getText", "::LmText::getText", "long(out seq<long> lnrs)"},
    {9, "addLine", "::LmText::addLine", "long(in long lnr, in LmLine line)"},
    {16, "insLine", "::LmText::insLine", "long(in long lnr, out LmLine line)"},
    {10, "delLine", "::LmText::delLine", "long(in long lnr)"},
    {11, "setLine", "::LmText::setLine", "long(in long lnr, in LmLine line)"},
    {12, "getLine", "::LmText::getLine", "long(in long lnr, out LmLine line)"},
};
// Here rows and positions run in step from 1 to 25. The getter and setter of an attribute share
// one descriptor, so a descriptor alone does not identify a method.
const MethodCase kLmService[] = {
    {1, "_get_users", "::LmService::users", "seq<string>()"},
    {2, "_set_users", "::LmService::users", "void(in seq<string> users)"},
    {3, "_get_events", "::LmService::events", "seq<long>()"},
    {4, "_set_events", "::LmService::events", "void(in seq<long> events)"},
    {5, "_get_eventcnt", "::LmService::eventcnt", "long()"},
    {6, "_set_eventcnt", "::LmService::eventcnt", "void(in long eventcnt)"},
    {7, "_get_docname", "::LmService::docname", "word()"},
    {8, "_set_docname", "::LmService::docname", "void(in word docname)"},
    {9, "_get_servername", "::LmService::servername", "word()"},
    {10, "_set_servername", "::LmService::servername", "void(in word servername)"},
    {11, "_get_FullName", "::LmService::FullName", "word()"},
    {12, "_set_FullName", "::LmService::FullName", "void(in word FullName)"},
    {13, "get_lmline", "::LmService::get_lmline",
     "long(in long lnr, out LmLine line, in string user)"},
    {14, "put_lmline", "::LmService::put_lmline",
     "long(in long lnr, in string text, in long vnr, in string user)"},
    {15, "ins_lmline", "::LmService::ins_lmline",
     "long(in long lnr, out LmLine line, in string user)"},
    {16, "del_lmline", "::LmService::del_lmline", "long(in long lnr, in long vnr, in string user)"},
    {17, "getlock", "::LmService::getlock", "long(in long lnr, in long vnr, in string user)"},
    {18, "rellock", "::LmService::rellock", "long(in long lnr, in string user)"},
    {19, "appendline", "::LmService::appendline", "long(in long lnr, in long vnr, in string user)"},
    {20, "getinfo", "::LmService::getinfo",
     "long(out long nLines, out long eventcnt, in string user)"},
    {21, "getevents", "::LmService::getevents",
     "long(inout long eventcnt, out seq<long> events, in string user)"},
    {22, "joinsession", "::LmService::joinsession", "long(in string user)"},
    {23, "leavesession", "::LmService::leavesession", "long(in string user)"},
    {24, "getusers", "::LmService::getusers", "long(out seq<string> users)"},
    {25, "locked", "::LmService::locked", "long(in long lnr, in string user)"},
};

// Compares one registered class with its table. N is deduced from the table, so adding a row also
// raises the expected method count.
template <size_t N>
void expectDescription(const char* className, const char* parent, const MethodCase (&cases)[N],
                       somMToken const* tokens) {
  SOMClass* cls = somFindClass(className);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
  // class.
  ASSERT_NE(cls, nullptr) << className;
  EXPECT_STREQ(somClassName(somClassParent(cls)), parent);
  const somClassDesc* desc = somClassDescription(cls);
  EXPECT_EQ(desc->majorVersion, 0);
  EXPECT_EQ(desc->minorVersion, 0);
  // Has to be fatal: the loop below reads N entries of desc->methods and would run past the end of
  // a shorter list.
  ASSERT_EQ(desc->numMethods, N) << className;
  for (size_t i = 0; i < N; ++i) {
    const somMethodReg& m = desc->methods[i];
    SCOPED_TRACE(std::string(className) + " " + cases[i].methodId);
    EXPECT_EQ(m.position, cases[i].position);
    EXPECT_STREQ(m.methodId, cases[i].methodId);
    EXPECT_STREQ(m.descriptor, cases[i].descriptor);
    EXPECT_EQ(describe(*m.signature), cases[i].signature);
    EXPECT_NE(m.dispatchStub, nullptr);
    EXPECT_NE(m.applyStub, nullptr);
    // The token at the registered position reaches this body.
    SOMObject* obj = somNewNoInit(cls);
    EXPECT_EQ(somResolve(obj, tokens[m.position - 1]), m.body);
    // The object was made without running somInit, so it is given back with somDeallocate instead
    // of somFree, which would run somUninit on it. The body is resolved above but not called.
    somDeallocate(cls, obj);
  }
  // Both overrides are looked up by index, so their order in the description counts too: somInit
  // first, then somUninit.
  ASSERT_EQ(desc->numOverrides, 2u);
  EXPECT_STREQ(desc->overrides[0].methodId, "SOMObject::somInit");
  EXPECT_STREQ(desc->overrides[1].methodId, "SOMObject::somUninit");
}

using ClassTest = ServiceTest;

TEST_F(ClassTest, DescriptionsFollowTheInterface) {
  // expectDescription finds classes by name and needs them to exist. LmLine is not a parent of the
  // service class, so it is created here explicitly; if it already exists, the same class is
  // returned.
  LmLineNewClass(0, 0);
  expectDescription("LmLine", "SOMObject", kLmLine, LmLineClassData.tokens);
  expectDescription("LmText", "SOMObject", kLmText, LmTextClassData.tokens);
  expectDescription("LmService", "LmText", kLmService, LmServiceClassData.tokens);
  EXPECT_EQ(LmLineClassData.classObject, somFindClass("LmLine"));
  EXPECT_EQ(LmServiceClassData.classObject, somObjectClass(svc));
  // Despite the field's name, the first entry of parentMtab is expected to hold the class's own
  // method table, not that of LmText.
  EXPECT_EQ(LmServiceCClassData.parentMtab->mtab, somClassMethodTable(somObjectClass(svc)));
  // "::LmService::users" belongs to both _get_users and _set_users; the lookup must give the
  // getter. The std::string on the right makes this a comparison of text rather than of pointers.
  EXPECT_EQ(somClassFindDescriptor(somObjectClass(svc), "::LmService::users")->methodId,
            std::string("_get_users"));
}

TEST_F(ClassTest, CreationChecksTheRequiredVersion) {
  EXPECT_EQ(LmServiceNewClass(0, 0), LmServiceClassData.classObject);
  // A required major version of 0 accepts any version, so minor version 7 passes although the
  // class is 0.0.
  EXPECT_EQ(LmServiceNewClass(0, 7), LmServiceClassData.classObject);
  // The class exists by now as the parent of the service class, yet the request still yields null:
  // the version is checked on later calls as well, not just at the first creation.
  EXPECT_EQ(LmTextNewClass(1, 0), nullptr);
  EXPECT_EQ(LmLineNewClass(2, 0), nullptr);
}

// Uses literal token indexes instead of the position enums, so a renumbered enum cannot hide a
// moved method. Index 12 is position 13 (loadtext), index 15 is position 16 (insLine) and index 8
// is position 9 (addLine).
TEST_F(ClassTest, PositionsFollowTheReleaseOrder) {
  writeBytes(path("t.txt"), "a\nb");
  using Path = somLong (*)(SOMObject*, Environment*, const char*);
  auto loadAt13 = reinterpret_cast<Path>(somResolve(svc, LmTextClassData.tokens[12]));
  EXPECT_EQ(loadAt13(svc, &ev, path("t.txt").c_str()), 2);
  LmLine* created = nullptr;
  // An anchor of -1 puts the new line in front. The loaded lines have ids 0 and 1, so the new one
  // gets id 2, which is also the result, and the display order becomes 2, 0, 1.
  EXPECT_EQ(somCall<somLong>(svc, LmTextClassData.tokens[15], &ev, somLong{-1}, &created), 2);
  EXPECT_EQ(order(), (std::vector<somLong>{2, 0, 1}));
  LmLine* extra = somNew(LmLineClassData.classObject);
  LmLine_set(extra, &ev, 4, "c", "", 0, 0);
  // The id may leave a gap: 4 is accepted although 3 is unused. The line goes to the end of the
  // display order, after "", "a" and "b".
  EXPECT_EQ(somCall<somLong>(svc, LmTextClassData.tokens[8], &ev, somLong{4}, extra), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"", "a", "b", "c"}));
}

// The stubs that the distribution layer uses: the dispatch stub goes through somDispatch by
// method id, the apply stub unpacks the argument list and stores the result.
TEST_F(ClassTest, DispatchReachesTheBodies) {
  load("first\nsecond");
  // Looks a method up by its id in the class of svc, which gives access to the stubs registered
  // for it.
  auto reg = [&](const char* id) { return somClassFindMethod(somObjectClass(svc), id, nullptr); };

  using GetLine = somLong (*)(SOMObject*, Environment*, somLong, LmLine**, const char*);
  LmLine* l = nullptr;
  // The dispatch stub is called with the method's full C signature, so the function type in the
  // cast has to match the method exactly. The pointer that comes back must be the text's own line
  // object.
  EXPECT_EQ(reinterpret_cast<GetLine>(reg("get_lmline")->dispatchStub)(svc, &ev, 1, &l, "u"), 0);
  EXPECT_EQ(l, line(1));

  using GetUsers = somSeqString (*)(SOMObject*, Environment*);
  LmService_joinsession(svc, &ev, "anna");
  // The result is a whole sequence structure returned by value, which the stub has to pass back
  // intact, unlike the plain long above.
  somSeqString users = reinterpret_cast<GetUsers>(reg("_get_users")->dispatchStub)(svc, &ev);
  ASSERT_EQ(users._length, 1u);
  EXPECT_STREQ(users._buffer[0], "anna");

  Environment* evp = &ev;
  somLong lnr = 0, vnr = 0;
  const char* user = "bert";
  // The list holds the address of each argument, not its value, beginning with the Environment
  // pointer. The target object is not part of it, since somDispatch takes it separately.
  void* args[] = {&evp, &lnr, &vnr, &user};
  // Starts at a value that a successful getlock does not return, so a result that was never stored
  // would be noticed.
  somLong result = 99;
  ASSERT_TRUE(somDispatch(svc, &result, "getlock", args));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(holder(0), "bert");

  const char* newText = "changed";
  void* setArgs[] = {&evp, &newText};
  // A void method has no result to store, so null is passed in its place.
  ASSERT_TRUE(somDispatch(line(1), nullptr, "_set_line", setArgs));
  char* got = nullptr;
  void* getArgs[] = {&evp};
  ASSERT_TRUE(somDispatch(line(1), &got, "_get_line", getArgs));
  EXPECT_STREQ(got, "changed");
}

// Needs LUMO_BUILD_DIR in the environment and the nm tool on the path. It inspects the built
// shared library instead of the classes linked into the test.
TEST(Exports, DynamicSymbolTableHoldsExactlyTheNineNamesInOrder) {
  const char* build = std::getenv("LUMO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  // -D reads the dynamic symbols, --defined-only drops the imported ones, and -p keeps the order
  // of the table. Without -p, nm would sort by name and the order check would mean nothing.
  const std::string command =
      std::string("nm -D --defined-only -p ") + build + "/lib/libLumoServ.so";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char text[512];
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    std::string row(text);
    // A row has the form "address type name", so the text after the last space is the name, still
    // with its newline, which the next line cuts off.
    std::string name = row.substr(row.find_last_of(' ') + 1);
    name.erase(name.find_last_not_of("\n") + 1);
    names.push_back(name);
  }
  // Closing also yields the exit status, so a missing tool or library is reported here rather than
  // as a puzzling empty list.
  ASSERT_EQ(pclose(pipe), 0);
  // The order equals that of the definitions in lumoserv.cpp, where the three LmService names come
  // after the data records of LmLine and LmText.
  EXPECT_EQ(names, (std::vector<std::string>{"LmLineNewClass", "LmTextNewClass", "LmLineClassData",
                                             "LmLineCClassData", "LmTextClassData",
                                             "LmTextCClassData", "LmServiceNewClass",
                                             "LmServiceClassData", "LmServiceCClassData"}));
}

// Global because the trace hook is a plain function that receives just the text and has no place
// for a test object. One entry is added per call, and the tests count on that being one complete
// trace line.
std::vector<std::string> traced;
void captureTrace(const char* text) { traced.push_back(text); }

// Redirects the trace into the vector above for the length of one test. The fixture's own setup
// runs before the hook is installed, so it leaves nothing in the vector.
class TraceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    traced.clear();
    previous_ = somSetTraceOutput(&captureTrace);
  }
  void TearDown() override {
    // Tracing goes off before the old output is put back and before the fixture cleans up, so
    // destroying the service prints nothing.
    SOM_TraceLevel = 0;
    somSetTraceOutput(previous_);
    ServiceTest::TearDown();
  }
  // The source line that a trace line names must hold that operation's body.
  void expectTraceLine(const std::string& traceLine, const std::string& file,
                       const std::string& className, const std::string& op,
                       const std::string& sourceText) {
    // A trace line reads: quoted file, line number, a tab, "In", then class and operation joined
    // by a colon, with a space before the newline. The four groups are file, number, class and
    // operation, and the whole text has to match.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(traceLine, m, std::regex("\"([^\"]+)\": ([0-9]+):\tIn (\\w+):(\\w+) \n")))
        << traceLine;
    EXPECT_EQ(m[1], file);
    EXPECT_EQ(m[3], className);
    EXPECT_EQ(m[4], op);
    std::ifstream source(std::string(LUMO_SERVICE_SOURCE_DIR) + "/" + file);
    std::string row;
    // Counts down while reading, so for number 3 it reads three rows and leaves the third in row.
    // If the file cannot be opened, row stays empty and the search below fails.
    for (int n = std::stoi(m[2]); n > 0; --n) std::getline(source, row);
    EXPECT_NE(row.find(sourceText), std::string::npos) << traceLine << " names: " << row;
  }

 private:
  somTraceOutput* previous_ = nullptr;
};

TEST_F(TraceTest, EveryBodyThatRunsPrintsItsLine) {
  load("a\nb");
  LmLine* l = nullptr;
  SOM_TraceLevel = 0;
  LmService_get_lmline(svc, &ev, 0, &l, "anna");
  EXPECT_TRUE(traced.empty());

  SOM_TraceLevel = 1;
  LmService_get_lmline(svc, &ev, 0, &l, "anna");
  // Two lines for one call, because get_lmline obtains the line through getLine and both bodies
  // report themselves.
  ASSERT_EQ(traced.size(), 2u);
  expectTraceLine(traced[0], "lmserv.cpp", "LmService", "get_lmline", "\"get_lmline\"");
  expectTraceLine(traced[1], "lmtext.cpp", "LmText", "getLine", "\"getLine\"");

  traced.clear();
  LmLine_get_vnr(l, &ev);
  LmService_set_eventcnt(svc, &ev, 0);
  ASSERT_EQ(traced.size(), 2u);
  // Accessors are traced to the .ih files. The row named there is recognised by its type and
  // attribute, not by the quoted operation name as with the other methods.
  expectTraceLine(traced[0], "lmline.ih", "LmLine", "_get_vnr", "somLong, vnr)");
  expectTraceLine(traced[1], "lmserv.ih", "LmService", "_set_eventcnt", "somLong, eventcnt)");

  traced.clear();
  LmService* other = somNew(LmServiceClassData.classObject);
  somFree(other);
  // The parent's somInit runs before the class's own, and somUninit runs in the opposite order. No
  // LmLine entries appear, since this service never held a line.
  ASSERT_EQ(traced.size(), 4u);
  expectTraceLine(traced[0], "lmtext.cpp", "LmText", "somInit", "\"somInit\"");
  expectTraceLine(traced[1], "lmserv.cpp", "LmService", "somInit", "\"somInit\"");
  expectTraceLine(traced[2], "lmserv.cpp", "LmService", "somUninit", "\"somUninit\"");
  expectTraceLine(traced[3], "lmtext.cpp", "LmText", "somUninit", "\"somUninit\"");
}

// The bodies that one call runs, in the order they run, as "class:operation". Line 0 of the text
// "a", "b" is locked by anna, line 1 is free.
TEST_F(TraceTest, CallsReachTheBodiesTheyBuildOn) {
  using Ops = std::vector<std::string>;
  // The lists are compared exactly, so one more or one fewer getter call inside a method fails its
  // row. The calls take the service as a parameter because the loop below replaces svc for each
  // row.
  const struct {
    const char* name;
    std::function<void(LmService*, Environment*)> call;
    Ops bodies;
  } cases[] = {
      {"put_lmline by the holder",
       [](LmService* s, Environment* e) { LmService_put_lmline(s, e, 0, "x", 0, "anna"); },
       {"LmService:put_lmline", "LmText:getLine", "LmService:locked", "LmText:getLine",
        "LmLine:_get_lock", "LmLine:_get_ltime", "LmLine:_get_vnr", "LmLine:_get_lock",
        "LmLine:set"}},
      {"getlock of a free line",
       [](LmService* s, Environment* e) { LmService_getlock(s, e, 1, 0, "bert"); },
       {"LmService:getlock", "LmText:getLine", "LmService:locked", "LmText:getLine",
        "LmLine:_get_lock", "LmLine:_get_vnr", "LmLine:_get_line", "LmLine:_get_vnr",
        "LmLine:set"}},
      {"rellock by the holder",
       [](LmService* s, Environment* e) { LmService_rellock(s, e, 0, "anna"); },
       {"LmService:rellock", "LmText:getLine", "LmService:locked", "LmText:getLine",
        "LmLine:_get_lock", "LmLine:_get_ltime", "LmLine:_get_line", "LmLine:_get_vnr",
        "LmLine:set"}},
      {"del_lmline",
       [](LmService* s, Environment* e) { LmService_del_lmline(s, e, 1, 0, "bert"); },
       {"LmService:del_lmline", "LmText:getLine", "LmService:locked", "LmText:getLine",
        "LmLine:_get_lock", "LmLine:_get_vnr", "LmText:delLine"}},
      {"ins_lmline",
       [](LmService* s, Environment* e) {
         LmLine* l = nullptr;
         LmService_ins_lmline(s, e, 0, &l, "bert");
       },
       {"LmService:ins_lmline", "LmText:insLine", "LmLine:somInit", "LmLine:set", "LmLine:set"}},
      {"appendline",
       [](LmService* s, Environment* e) { LmService_appendline(s, e, 3, 0, "bert"); },
       {"LmService:appendline", "LmText:getLine", "LmLine:somInit", "LmLine:_set_lnr",
        "LmLine:_set_line", "LmLine:_set_lock", "LmLine:_set_vnr", "LmLine:_set_ltime",
        "LmText:addLine"}},
      {"locked",
       [](LmService* s, Environment* e) { LmService_locked(s, e, 0, "bert"); },
       {"LmService:locked", "LmText:getLine", "LmLine:_get_lock", "LmLine:_get_ltime"}},
      {"getinfo",
       [](LmService* s, Environment* e) {
         somLong n = 0, c = 0;
         // The line count is read through _get_nLines, while no _get_eventcnt appears in the list,
         // so the event count is obtained without its accessor.
         LmService_getinfo(s, e, &n, &c, "bert");
       },
       {"LmService:getinfo", "LmText:_get_nLines"}},
      {"setLine",
       [](LmService* s, Environment* e) {
         SOM_TraceLevel = 0;
         LmLine* l = nullptr;
         LmText_getLine(s, e, 0, &l);
         SOM_TraceLevel = 1;
         LmText_setLine(s, e, 1, l);
       },
       {"LmText:setLine", "LmLine:_get_line", "LmLine:_get_lock", "LmLine:_get_vnr",
        "LmLine:_get_ltime", "LmLine:set"}},
      {"savetext",
       [this](LmService* s, Environment* e) { LmText_savetext(s, e, path("text.txt").c_str()); },
       {"LmText:savetext", "LmText:getLine", "LmLine:_get_line", "LmText:getLine",
        "LmLine:_get_line"}},
      {"loadtext into a new text",
       [this](LmService*, Environment* e) {
         SOM_TraceLevel = 0;
         // A new service is needed because svc already holds lines, and loadtext refuses a text
         // that does. Creating and freeing it happen with tracing off, so their somInit and
         // somUninit entries stay out of the list.
         LmService* fresh = somNew(LmServiceClassData.classObject);
         writeBytes(path("one.txt"), "a");
         SOM_TraceLevel = 1;
         LmText_loadtext(fresh, e, path("one.txt").c_str());
         SOM_TraceLevel = 0;
         somFree(fresh);
       },
       {"LmText:loadtext", "LmLine:somInit", "LmLine:set", "LmText:addLine"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a new service in the same state, so locks and changes from one row
    // cannot affect the next. The last service stays in svc for the fixture to release.
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    ASSERT_EQ(load("a\nb"), 2);
    ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "anna"), 0);
    // Clears whatever is left from the previous row, and tracing is switched on just around the
    // call itself.
    traced.clear();
    SOM_TraceLevel = 1;
    c.call(svc, &ev);
    SOM_TraceLevel = 0;
    Ops bodies;
    for (const std::string& t : traced) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(t, m, std::regex("\"[^\"]+\": [0-9]+:\tIn (\\w+:\\w+) \n")))
          << t;
      // Keeps just the class and operation; file names and line numbers would make the lists
      // change with each edit of the sources.
      bodies.push_back(m[1]);
    }
    EXPECT_EQ(bodies, c.bodies);
  }
}

TEST_F(ClassTest, AttributesKeepTheirOwnCopies) {
  std::string caller = "/tmp/one";
  LmText_set_strFilePath(svc, &ev, caller.c_str());
  // Changes the caller's buffer in place, to "/tmp/Xne". An object that had kept the pointer would
  // now show the X.
  caller[5] = 'X';
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), "/tmp/one");
  // Setting null stores an empty string, not null.
  LmText_set_strFilePath(svc, &ev, nullptr);
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), "");

  char* names[] = {caller.data()};
  // Maximum 5 and length 1 are given. The object builds its own record with the one string copied,
  // and the caller's maximum is not taken over, hence the 0 expected below.
  somSeqString given{5, 1, names};
  LmService_set_users(svc, &ev, &given);
  caller = "gone";
  somSeqString held = LmService_get_users(svc, &ev);
  EXPECT_EQ(held._maximum, 0u);
  ASSERT_EQ(held._length, 1u);
  // The text as it was when set_users ran: the earlier X is in it, the later "gone" is not.
  EXPECT_STREQ(held._buffer[0], "/tmp/Xne");

  LmService_set_docname(svc, &ev, 0xdeadbeef);
  EXPECT_EQ(LmService_get_docname(svc, &ev), 0xdeadbeefu);
}

TEST_F(ClassTest, FreshServiceHoldsEmptySequences) {
  somSeqString users = LmService_get_users(svc, &ev);
  EXPECT_EQ(users._maximum, 0u);
  EXPECT_EQ(users._length, 0u);
  // An empty sequence still has a buffer pointer that is not null, whereas a path that was never
  // set is null, unlike the empty string left by setting null.
  EXPECT_NE(users._buffer, nullptr);
  EXPECT_EQ(LmText_get_strFilePath(svc, &ev), nullptr);
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 0);
}

TEST_F(ClassTest, LineObjectValuesAndSet) {
  // Nothing has been loaded in this test, and the classObject read on the next line is null until
  // the class has been created.
  LmLineNewClass(0, 0);
  LmLine* l = somNew(LmLineClassData.classObject);
  EXPECT_EQ(LmLine_get_lnr(l, &ev), 0);
  EXPECT_EQ(LmLine_get_vnr(l, &ev), 0);
  EXPECT_EQ(LmLine_get_ltime(l, &ev), 0);
  EXPECT_EQ(LmLine_get_line(l, &ev), nullptr);
  EXPECT_EQ(LmLine_get_lock(l, &ev), nullptr);

  std::string text = "hello", who = "anna";
  LmLine_set(l, &ev, 7, text.c_str(), who.c_str(), 3, 42);
  // The new values are as long as the old ones, so the strings are overwritten where they lie and
  // a kept pointer would read x characters.
  text = "xxxxx";
  who = "xxxx";
  EXPECT_STREQ(LmLine_get_line(l, &ev), "hello");
  EXPECT_STREQ(LmLine_get_lock(l, &ev), "anna");

  // The line's own strings passed back in.
  LmLine_set(l, &ev, 8, LmLine_get_line(l, &ev), "bert", 4, 43);
  EXPECT_STREQ(LmLine_get_line(l, &ev), "hello");
  // The lock passed in is the object's own string, as the text was in the call before. set has to
  // take its copies before it releases the old strings, or it would read freed memory.
  LmLine_set(l, &ev, 9, "new", LmLine_get_lock(l, &ev), 5, 44);
  EXPECT_STREQ(LmLine_get_lock(l, &ev), "bert");
  // Null and "" both end up as an empty string, so after set neither getter returns null.
  LmLine_set(l, &ev, 9, nullptr, "", 5, 0);
  EXPECT_STREQ(LmLine_get_line(l, &ev), "");
  EXPECT_STREQ(LmLine_get_lock(l, &ev), "");
  EXPECT_EQ(LmLine_get_lnr(l, &ev), 9);
  EXPECT_EQ(LmLine_get_vnr(l, &ev), 5);
  // The single setter has to cope with its own string as well, here an empty one.
  LmLine_set_line(l, &ev, LmLine_get_line(l, &ev));
  EXPECT_STREQ(LmLine_get_line(l, &ev), "");
  somFree(l);

  LmLine* unset = somNew(LmLineClassData.classObject);
  somFree(unset);  // holds no strings: releases none
}

}  // namespace
}  // namespace lmtest
