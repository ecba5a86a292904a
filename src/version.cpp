#include "version.h"

// Both generated in the build tree: the version and build type when the
// build is configured, the commit at every build (rewritten only when it
// changes, so a new commit recompiles this file alone).
#include "source_commit.h"
#include "version_config.h"

#ifdef GAUGE_SIM_SAMPLER_KP
const char* ProgramName() { return "gauge-sim-kp"; }
const char* SamplerName() { return "Kennedy-Pendleton"; }
#else
const char* ProgramName() { return "gauge-sim-creutz"; }
const char* SamplerName() { return "Creutz"; }
#endif

const char* ProgramVersion() { return GAUGE_SIM_VERSION; }
const char* SourceCommit() { return GAUGE_SIM_COMMIT; }
const char* BuildType() { return GAUGE_SIM_BUILD_TYPE; }
