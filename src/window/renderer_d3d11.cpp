#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_glfw.h"
#include "window/renderer.h"

using Microsoft::WRL::ComPtr;

namespace tavrin {
namespace {

// Both DLLs are loaded at run time, never imported: a missing imported DLL
// stops the program before main, where a missing one here only sends the shell
// on to OpenGL. Only System32 is searched, so that a d3d11.dll dropped next to
// the program is never loaded.
class Module final {
 public:
  Module() = default;
  explicit Module(const wchar_t* name)
      : handle_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        error_(handle_ == nullptr ? GetLastError() : 0) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  Module(Module&& other) noexcept : handle_(other.handle_), error_(other.error_) {
    other.handle_ = nullptr;
  }
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      error_ = other.error_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  ~Module() { reset(); }

  void reset() {
    if (handle_ != nullptr) FreeLibrary(handle_);
    handle_ = nullptr;
  }

  bool loaded() const { return handle_ != nullptr; }
  DWORD error() const { return error_; }  // why LoadLibraryExW failed

  // Null when the module or the function is missing.
  template <typename Function>
  Function function(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    // Through void*: GetProcAddress's FARPROC is not the function's real type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
  }

 private:
  HMODULE handle_ = nullptr;
  DWORD error_ = 0;
};

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

const char* result_name(HRESULT result) {
  switch (result) {
    case DXGI_ERROR_DEVICE_REMOVED: return "DXGI_ERROR_DEVICE_REMOVED";
    case DXGI_ERROR_DEVICE_RESET: return "DXGI_ERROR_DEVICE_RESET";
    case DXGI_ERROR_DEVICE_HUNG: return "DXGI_ERROR_DEVICE_HUNG";
    case DXGI_ERROR_DRIVER_INTERNAL_ERROR: return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
    case DXGI_ERROR_INVALID_CALL: return "DXGI_ERROR_INVALID_CALL";
    case DXGI_ERROR_UNSUPPORTED: return "DXGI_ERROR_UNSUPPORTED";
    case DXGI_ERROR_NOT_CURRENTLY_AVAILABLE: return "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_FAIL: return "E_FAIL";
    default: return nullptr;
  }
}

std::string describe(HRESULT result) {
  if (const char* name = result_name(result)) return std::string(name) + " (" + hex(result) + ")";
  return hex(result);
}

std::string failed(const char* call, HRESULT result) {
  return std::string(call) + " failed: " + describe(result);
}

std::string not_loaded(const char* dll, DWORD error) {
  return std::string(dll) + " could not be loaded (Windows error " + std::to_string(error) + ")";
}

// D3DCompile from d3dcompiler_47.dll, loaded on first use and kept for the
// process: ImGui's backend calls it by name whenever it makes its shaders.
struct ShaderCompiler {
  Module module{L"d3dcompiler_47.dll"};
  pD3DCompile compile = module.function<pD3DCompile>("D3DCompile");
};

const ShaderCompiler& shader_compiler() {
  static const ShaderCompiler compiler;
  return compiler;
}

// The last failure of D3DCompile, for the renderer's error text. Window thread
// only: ImGui's backend compiles there.
HRESULT g_compile_failure = S_OK;

// 11_0 first; 10_0 is all that ImGui's shaders (vs_4_0, ps_4_0) need.
const D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};

// A hardware device first, then WARP, Windows' software rasteriser, which every
// Windows since 8 has even without a graphics driver.
struct Driver {
  D3D_DRIVER_TYPE type;
  const char* name;  // in the error text
};
const Driver kDrivers[] = {{D3D_DRIVER_TYPE_HARDWARE, "the hardware driver"},
                           {D3D_DRIVER_TYPE_WARP, "WARP"}};

// Flip-discard is what Windows 10 composes best; Windows before 10 refuses it
// and takes the older discard model instead.
const DXGI_SWAP_EFFECT kSwapEffects[] = {DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_EFFECT_DISCARD};

class D3d11Renderer final : public Renderer {
 public:
  const char* label() const override { return kModernRendererLabel; }

  void set_window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

  ErrorText open_device(GLFWwindow* window) override {
    window_ = window;
    d3d11_ = Module(L"d3d11.dll");
    if (!d3d11_.loaded()) return not_loaded("d3d11.dll", d3d11_.error());
    const auto create = d3d11_.function<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(
        "D3D11CreateDeviceAndSwapChain");
    if (create == nullptr) return "d3d11.dll has no D3D11CreateDeviceAndSwapChain";

    glfwGetFramebufferSize(window_, &width_, &height_);
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = static_cast<UINT>(width_);
    desc.BufferDesc.Height = static_cast<UINT>(height_);
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = glfwGetWin32Window(window_);
    desc.Windowed = TRUE;

    // Each driver's failure with the older swap effect, the one least likely to
    // be refused, says the most about why that driver could not be used.
    std::string error = "D3D11CreateDeviceAndSwapChain failed:";
    for (const Driver& driver : kDrivers) {
      HRESULT r = S_OK;
      for (const DXGI_SWAP_EFFECT effect : kSwapEffects) {
        desc.SwapEffect = effect;
        r = create(nullptr, driver.type, nullptr, 0, kFeatureLevels,
                   static_cast<UINT>(std::size(kFeatureLevels)), D3D11_SDK_VERSION, &desc,
                   &swap_chain_, &device_, nullptr, &context_);
        if (SUCCEEDED(r)) return finish_device();
        swap_chain_.Reset();
        device_.Reset();
        context_.Reset();
      }
      error += std::string(&driver == kDrivers ? " " : ", ") + describe(r) + " with " + driver.name;
    }
    return error;
  }

  ErrorText open_backends() override {
    if (!ImGui_ImplGlfw_InitForOther(window_, true)) return "ImGui's GLFW backend failed";
    glfw_backend_ = true;
    if (auto error = check_font_texture()) return error;
    if (!ImGui_ImplDX11_Init(device_.Get(), context_.Get())) {
      return "ImGui's Direct3D 11 backend could not be set up";
    }
    dx11_backend_ = true;
    g_compile_failure = S_OK;
    if (!ImGui_ImplDX11_CreateDeviceObjects()) {
      const ShaderCompiler& compiler = shader_compiler();
      if (!compiler.module.loaded()) return not_loaded("d3dcompiler_47.dll", compiler.module.error());
      if (compiler.compile == nullptr) return "d3dcompiler_47.dll has no D3DCompile";
      if (FAILED(g_compile_failure)) return failed("D3DCompile", g_compile_failure);
      return "the shaders could not be made";
    }
    if (ImGui::GetIO().Fonts->TexID == nullptr) return "the font texture's view could not be made";
    return std::nullopt;
  }

  std::optional<std::string> upload_fonts() override {
    if (auto error = check_font_texture()) return error;
    // The backend makes its font texture only with all its device objects.
    ImGui_ImplDX11_InvalidateDeviceObjects();
    if (!ImGui_ImplDX11_CreateDeviceObjects() || ImGui::GetIO().Fonts->TexID == nullptr) {
      return "the font texture could not be made again";
    }
    return std::nullopt;
  }

  void new_frame() override { ImGui_ImplDX11_NewFrame(); }

  ErrorText render(ImDrawData* draw_data, const ImVec4& clear) override {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;  // minimised: nothing to present
    if (width != width_ || height != height_) {
      if (auto error = resize(width, height)) return error;
    }
    ID3D11RenderTargetView* target = target_.Get();
    // Bound again each frame: a flip-model swap chain unbinds it in Present.
    context_->OMSetRenderTargets(1, &target, nullptr);
    const float colour[4] = {clear.x * clear.w, clear.y * clear.w, clear.z * clear.w, clear.w};
    context_->ClearRenderTargetView(target, colour);
    ImGui_ImplDX11_RenderDrawData(draw_data);
    // Occluded (DXGI_STATUS_OCCLUDED) is a success code: the frame is dropped
    // and the next one tries again.
    const HRESULT r = swap_chain_->Present(1, 0);
    if (FAILED(r)) return device_failure("IDXGISwapChain::Present", r);
    return std::nullopt;
  }

  void close() override {
    if (dx11_backend_) ImGui_ImplDX11_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    dx11_backend_ = false;
    glfw_backend_ = false;
    if (context_) context_->ClearState();
    target_.Reset();
    swap_chain_.Reset();
    context_.Reset();
    device_.Reset();
    // Last: the objects above run code from the DLL until they are released.
    d3d11_.reset();
  }

 private:
  ErrorText finish_device() {
    // DXGI would switch the window to full screen on Alt+Enter, which is a key
    // the user may well give to a hotkey. Failing to turn that off is harmless.
    ComPtr<IDXGIFactory> factory;
    if (SUCCEEDED(swap_chain_->GetParent(IID_PPV_ARGS(&factory)))) {
      static_cast<void>(factory->MakeWindowAssociation(glfwGetWin32Window(window_), DXGI_MWA_NO_ALT_ENTER));
    }
    return create_target();
  }

  ErrorText create_target() {
    ComPtr<ID3D11Texture2D> buffer;
    if (HRESULT r = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&buffer)); FAILED(r)) {
      return failed("IDXGISwapChain::GetBuffer", r);
    }
    if (HRESULT r = device_->CreateRenderTargetView(buffer.Get(), nullptr, &target_); FAILED(r)) {
      return failed("ID3D11Device::CreateRenderTargetView", r);
    }
    return std::nullopt;
  }

  ErrorText resize(int width, int height) {
    // ResizeBuffers fails while anything still refers to a buffer, and the
    // context keeps the bound target until it is unbound and flushed.
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    target_.Reset();
    context_->Flush();
    const HRESULT r = swap_chain_->ResizeBuffers(0, static_cast<UINT>(width),
                                                 static_cast<UINT>(height), DXGI_FORMAT_UNKNOWN, 0);
    if (FAILED(r)) return device_failure("IDXGISwapChain::ResizeBuffers", r);
    width_ = width;
    height_ = height;
    return create_target();
  }

  // The device's own reason when it was removed, which says more than the call's.
  std::string device_failure(const char* call, HRESULT result) const {
    std::string text = failed(call, result);
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET) {
      const HRESULT reason = device_->GetDeviceRemovedReason();
      if (reason != result && FAILED(reason)) text += ", reason " + describe(reason);
    }
    return text;
  }

  // ImGui's backend does not check that the font atlas could be made into a
  // texture: a failure there dereferences a null texture. The same texture is
  // made once here first, so that a device that cannot fails with a text.
  ErrorText check_font_texture() const {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (pixels == nullptr || width <= 0 || height <= 0) return "the font atlas is empty";
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = pixels;
    data.SysMemPitch = desc.Width * 4;
    ComPtr<ID3D11Texture2D> texture;
    if (HRESULT r = device_->CreateTexture2D(&desc, &data, &texture); FAILED(r)) {
      return failed("ID3D11Device::CreateTexture2D for the fonts", r);
    }
    return std::nullopt;
  }

  GLFWwindow* window_ = nullptr;
  Module d3d11_;  // declared first so that it outlives the objects below
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGISwapChain> swap_chain_;
  ComPtr<ID3D11RenderTargetView> target_;
  int width_ = 0;  // of the swap chain's buffers, in pixels
  int height_ = 0;
  bool glfw_backend_ = false;
  bool dx11_backend_ = false;
};

}  // namespace

const char kModernRendererLabel[] = "d3d11";

std::unique_ptr<Renderer> make_modern_renderer() { return std::make_unique<D3d11Renderer>(); }

}  // namespace tavrin

// ImGui's Direct3D 11 backend calls D3DCompile by name. Defined here instead of
// linking d3dcompiler_47.dll's import library, so that a missing DLL fails the
// shaders rather than the program's start.
HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename,
                          const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                          const char* entrypoint, const char* target, UINT sflags, UINT eflags,
                          ID3DBlob** shader, ID3DBlob** error_messages) {
  const tavrin::ShaderCompiler& compiler = tavrin::shader_compiler();
  HRESULT r = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (!compiler.module.loaded()) {
    r = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  } else if (compiler.compile != nullptr) {
    r = compiler.compile(data, data_size, filename, defines, include, entrypoint, target, sflags,
                         eflags, shader, error_messages);
  }
  if (FAILED(r)) tavrin::g_compile_failure = r;
  return r;
}
