// shadercheck: compiles HLSL files with Direct3D's own compiler as the
// Shader op does (two leading spaces before the text; vs_4_0 entry VS with
// row-major matrix packing, ps_4_0 entry PS without flags) and prints the
// compiler's messages for every failure. Exit code 1 when any compile
// fails, 2 on bad usage or an unreadable file.
#include <windows.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool readFile(const char* path, std::string& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

bool compileStage(const char* path, const std::string& source, bool vertex) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, vertex ? "VS" : "PS",
                            vertex ? "vs_4_0" : "ps_4_0", vertex ? D3DCOMPILE_PACK_MATRIX_ROW_MAJOR : 0, 0, &code,
                            &errors);
    std::string messages;
    if (errors && errors->GetBufferPointer())
        messages.assign(static_cast<const char*>(errors->GetBufferPointer()),
                        strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
    bool ok = hr == S_OK && code && code->GetBufferSize() > 0;
    if (!ok) {
        std::printf("FAIL %s %s (0x%08lX)\n%s%s", path, vertex ? "vs_4_0 VS" : "ps_4_0 PS",
                    static_cast<unsigned long>(hr), messages.c_str(),
                    messages.empty() || messages.back() == '\n' ? "" : "\n");
    } else {
        std::printf("ok   %s %s (%u bytes)\n", path, vertex ? "vs_4_0 VS" : "ps_4_0 PS",
                    unsigned(code->GetBufferSize()));
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shadercheck FILE.hlsl...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::string text;
        if (!readFile(argv[i], text)) {
            std::fprintf(stderr, "shadercheck: cannot read '%s'\n", argv[i]);
            return 2;
        }
        // Only what comes before a zero byte counts, as in the stream.
        text.resize(std::strlen(text.c_str()));
        std::string source = "  " + text;
        if (!compileStage(argv[i], source, true)) ++failures;
        if (!compileStage(argv[i], source, false)) ++failures;
    }
    std::printf("%d of %d compiles failed\n", failures, 2 * (argc - 1));
    return failures ? 1 : 0;
}
