// CameraKey: a due key replaces the whole view matrix; no interpolation.
#include "timeline/pass_time.h"
#include "render/renderer.h"
#include "timeline/bytes.h"
#include "timeline/interpreter.h"
#include "timeline/records.h"

// Builds a view matrix from the current record's whole-degree angles and hundredth-unit offsets,
// and leaves it in the render history, where the last due key to run wins.
void opCameraKey() {
    const uint8_t* rec = timeline().currentRecord;
    // A key timed exactly at the frame time is already due; a later one leaves the earlier matrix
    // standing.
    if (double(rd<int16_t>(rec, CameraKeyRec::time)) > passTime().frameTime) return;
    auto radians = [&](int offset) { return float(rd<int16_t>(rec, offset) * 0.017453292519944444); };
    // A stored 250 becomes 2.5.
    auto units = [&](int offset) { return float(rd<int16_t>(rec, offset)) * 0.01f; };
    float ax = radians(CameraKeyRec::angleX), ay = radians(CameraKeyRec::angleY),
          az = radians(CameraKeyRec::angleZ);
    float tx = units(CameraKeyRec::translateX), ty = units(CameraKeyRec::translateY),
          tz = units(CameraKeyRec::translateZ);
    Matrix m = matMul(identityMatrix(), rotationX(ax));
    m = matMul(m, rotationY(ay));
    m = matMul(m, rotationZ(az));
    // Adds to the key's own z: translateZ 250 gives 3.5 in total.
    m = matMul(m, translation(0, 0, 1));
    m = matMul(m, translation(tx, ty, tz));
    renderHistory().viewMatrix = m;
}
