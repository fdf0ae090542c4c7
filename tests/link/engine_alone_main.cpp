// The engine (timeline/, music/, units/, render/) linked with nothing above
// it. It runs nothing: the link is the check. The op table pulls in every
// handler, the runner and the engine what they call.
#include "timeline/engine.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"

int main() {
    Engine e;
    BindEngine bound(e);
    void (*volatile pass)() = &runPass;
    void (*volatile children)() = &runChildren;
    const OpInfo* volatile table = OpTable.data();
    return pass && children && table && e.ops == &OpTable ? 0 : 1;
}
