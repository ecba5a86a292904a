// The two object modules hold their updater class and the out-of-line SU(2)
// product and refer to the rest of the system without defining it; linked
// with the rest they give programs that run.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "run.h"

namespace {

struct Symbols {
  std::set<std::string> defined, undefined;
};

// Demangled external symbols of an object file, through nm.
Symbols ReadSymbols(const std::string& object) {
  Symbols s;
  const std::string cmd = std::string(NM_PROGRAM) + " -C --extern-only '" + object + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  EXPECT_TRUE(pipe != nullptr);
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    text.erase(text.find_last_not_of('\n') + 1);
    if (text.size() < 19) continue;
    const char type = text[17];
    const std::string name = text.substr(19);
    (type == 'U' ? s.undefined : s.defined).insert(name);
  }
  return s;
}

bool AnyStartsWith(const std::set<std::string>& names, const std::string& prefix) {
  for (const std::string& n : names)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

// Class-scope definitions in the object, apart from the standard library's.
std::set<std::string> ClassesDefined(const Symbols& s) {
  std::set<std::string> classes;
  for (const std::string& n : s.defined) {
    std::string name = n;
    for (const char* prefix : {"vtable for ", "typeinfo for ", "typeinfo name for "})
      if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
    const size_t colon = name.find("::");
    if (colon == std::string::npos || name.rfind("std::", 0) == 0 || name.rfind("__gnu", 0) == 0) continue;
    classes.insert(name.substr(0, colon));
  }
  return classes;
}

TEST(Modules, WilsonModuleHoldsTheWilsonUpdaterWithTheCreutzSampler) {
  const Symbols s = ReadSymbols(WILSON_MODULE);
  for (const char* f :
       {"SU2Wilson::SU2Wilson(Lattice&)", "SU2Wilson::HBtry(int, int)", "SU2Wilson::ORtry(int, int)",
        "SU2Wilson::Evolve(int)", "SU2Wilson::EvolveSlice(int, int)", "SU2Wilson::Equilibrium(int)",
        "SU2Wilson::Creutz(double, double&)", "vtable for SU2Wilson", "SU2::operator*(SU2 const&) const"})
    EXPECT_TRUE(s.defined.count(f)) << f;
  EXPECT_FALSE(AnyStartsWith(s.defined, "SU2Wilson::KennedyPendleton"));
  EXPECT_TRUE(s.undefined.count("Lattice::RandomSphere(double, double&, double&, double&)"));
  EXPECT_EQ(ClassesDefined(s), (std::set<std::string>{"SU2", "SU2Wilson"}));
}

TEST(Modules, MixedModuleHoldsTheMixedUpdaterAndRefersToTheWilsonUpdater) {
  const Symbols s = ReadSymbols(MIXED_MODULE);
  for (const char* f :
       {"SU2Mixed::SU2Mixed(Lattice&)", "SU2Mixed::Action0(SU2&, int, int)", "SU2Mixed::Action(SU2&, int, int)",
        "SU2Mixed::RMatrix()", "SU2Mixed::Evolve(int)", "SU2Mixed::EvolveSlice(int, int)", "SU2Mixed::EvolveMetro()",
        "SU2Mixed::Equilibrium(int)", "vtable for SU2Mixed", "SU2::operator*(SU2 const&) const"})
    EXPECT_TRUE(s.defined.count(f)) << f;
  for (const char* f :
       {"SU2Wilson::SU2Wilson(Lattice&)", "SU2Wilson::HBtry(int, int)", "Lattice::SixStaples(int, int, SU2*) const",
        "Lattice::RandomSphere(double, double&, double&, double&)"})
    EXPECT_TRUE(s.undefined.count(f)) << f;
  EXPECT_EQ(ClassesDefined(s), (std::set<std::string>{"SU2", "SU2Mixed"}));
}

TEST(Modules, ProgramLinkedFromTheWilsonModuleRunsLikeTheCreutzProgram) {
  const std::string params =
      "Beta 2.3\nBetap 2.3\nLatSize 2 2 2 4\nStart 1\nIseed 3\nEquil 2\nEvol 3\nOverRel 1\nPlaq\nPloop\nPloopCor\n";
  const std::string a = gstest::ScratchDir("module-wilson"), b = gstest::ScratchDir("module-creutz");
  gstest::WriteFile(a + "/parameters.in", params);
  gstest::WriteFile(b + "/parameters.in", params);
  const gstest::RunResult ra = gstest::Run(FROM_WILSON_MODULE, a), rb = gstest::Run(gstest::kCreutzProgram, b);
  ASSERT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(ra.out, rb.out);
  for (const char* f : {"Plaq.d", "Ploop.d", "PloopCor.d"})
    EXPECT_EQ(gstest::ReadFile(a + "/" + f), gstest::ReadFile(b + "/" + f)) << f;
}

TEST(Modules, ProgramLinkedFromTheMixedModuleRuns) {
  const std::string dir = gstest::ScratchDir("module-mixed");
  gstest::WriteFile(dir + "/parameters.in", "Beta 2.3\nBetap 2.3\nLatSize 2 2 2 2\nStart 1\nIseed 3\n");
  const gstest::RunResult r = gstest::Run(MIXED_MODULE_DRIVER, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Using Creutz Heat-Bath."), std::string::npos);
  EXPECT_NE(r.out.find("plaquette "), std::string::npos);
  EXPECT_EQ(gstest::Lines(gstest::ReadFile(dir + "/met_acceptance.d")).size(), 3u);
}

}  // namespace
