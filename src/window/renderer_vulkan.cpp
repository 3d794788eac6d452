/*
 * Draws ImGui's frames through Vulkan and hands them to the window's surface. Opening runs in
 * stages: instance, surface, physical device, logical device and descriptor pool, then the swap
 * chain, then ImGui's two backends, each stage using handles that the one before stored. Each
 * frame, render() rebuilds the swap chain if it is stale, draw() acquires an image, records and
 * submits, and present() queues that image; the two share the semaphore index and the skip flag.
 * An outdated swap chain sets a rebuild flag for the next frame, while other failures come back as
 * error text. close() takes things down in reverse, going by null handles and flags, so it also
 * works after an opening that stopped halfway.
 */
#define GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_vulkan.h"
#include "window/renderer.h"

namespace tavrin {
namespace {

// Codes without a case here share one general text; failed() puts the number beside it, so they
// can still be told apart.
const char* result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return "VkResult error";
  }
}

// For example, failed("vkCreateDevice", VK_ERROR_DEVICE_LOST) gives "vkCreateDevice failed:
// VK_ERROR_DEVICE_LOST (-4)".
std::string failed(const char* call, VkResult result) {
  return std::string(call) + " failed: " + result_name(result) + " (" +
         std::to_string(static_cast<int>(result)) + ")";
}

// ImGui's Vulkan backend reports its own calls' results through a plain function
// pointer; the first failure is kept here and turned into an error by render().
// Window thread only.
VkResult g_backend_failure = VK_SUCCESS;

// Vulkan's errors are negative; positive codes such as VK_SUBOPTIMAL_KHR are mere statuses and are
// ignored. Keeping the first failure preserves the cause, not what followed from it. Nothing but
// open_backends() clears it, so once set it makes each later upload_fonts(), and each render()
// that gets as far as drawing, return an error.
void record_backend_result(VkResult result) {
  if (result < 0 && g_backend_failure == VK_SUCCESS) g_backend_failure = result;
}

class VulkanRenderer final : public Renderer {
 public:
  const char* label() const override { return kModernRendererLabel; }

  // glfwCreateWindowSurface refuses a window that was made with an OpenGL context.
  void set_window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

  ErrorText open_device(GLFWwindow* window) override {
    window_ = window;
    // The swap chain needs the device, the queue family and the surface format that this step
    // settles.
    if (auto error = create_device()) return error;
    return create_swap_chain();
  }

  ErrorText open_backends() override {
    // The variable is global and outlives a renderer, so a failure from an earlier one must not
    // fail this one.
    g_backend_failure = VK_SUCCESS;
    if (!ImGui_ImplGlfw_InitForVulkan(window_, true)) return "ImGui's GLFW backend failed";
    // Set at once, so that close() shuts this backend down even when a later step here fails.
    glfw_backend_ = true;
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance_;
    info.PhysicalDevice = physical_device_;
    info.Device = device_;
    info.QueueFamily = queue_family_;
    info.Queue = queue_;
    info.DescriptorPool = descriptor_pool_;
    info.Subpass = 0;
    // ImGui's backend asserts that ImageCount is no lower than MinImageCount; create_swap_chain()
    // has already turned down a chain with fewer images.
    info.MinImageCount = min_image_count_;
    info.ImageCount = swap_.ImageCount;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = record_backend_result;
    // The backend builds its pipeline against this render pass. Rebuilding the swap chain later
    // makes a new pass, which stays compatible because the surface format is chosen once, in
    // pick_device().
    vulkan_backend_ = ImGui_ImplVulkan_Init(&info, swap_.RenderPass);
    if (!vulkan_backend_) return "ImGui's Vulkan backend could not be set up";
    if (!ImGui_ImplVulkan_CreateFontsTexture() || g_backend_failure != VK_SUCCESS) {
      return failed("uploading the fonts", g_backend_failure);
    }
    return std::nullopt;
  }

  std::optional<std::string> upload_fonts() override {
    // Waits for the queue to finish with the old texture, then replaces it.
    if (!ImGui_ImplVulkan_CreateFontsTexture() || g_backend_failure != VK_SUCCESS) {
      return failed("uploading the fonts", g_backend_failure);
    }
    return std::nullopt;
  }

  void new_frame() override { ImGui_ImplVulkan_NewFrame(); }

  ErrorText render(ImDrawData* draw_data, const ImVec4& clear) override {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;  // minimised: nothing to present
    // Either draw() or present() found the chain outdated, or the window changed size, say from
    // 800x600 to 1024x600. The rebuild has to come before draw(), which takes its framebuffers and
    // semaphores from swap_.
    if (rebuild_ || swap_.Width != width || swap_.Height != height) {
      ImGui_ImplVulkan_SetMinImageCount(min_image_count_);
      ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &swap_,
                                             queue_family_, nullptr, width, height,
                                             min_image_count_);
      // The old index pointed into the images of the chain just replaced.
      swap_.FrameIndex = 0;
      rebuild_ = false;
    }
    // Colour is premultiplied by alpha: a red of 0.8 at alpha 0.5 is cleared to 0.4.
    swap_.ClearValue.color.float32[0] = clear.x * clear.w;
    swap_.ClearValue.color.float32[1] = clear.y * clear.w;
    swap_.ClearValue.color.float32[2] = clear.z * clear.w;
    swap_.ClearValue.color.float32[3] = clear.w;
    if (auto error = draw(draw_data)) return error;
    if (auto error = present()) return error;
    // Checked last, because ImGui's backend returns no result from drawing; what it reported on
    // the way is found in the global. Failures of the calls made here come first, as their text
    // names the call.
    if (g_backend_failure != VK_SUCCESS) return failed("drawing", g_backend_failure);
    return std::nullopt;
  }

  void close() override {
    // The GPU may still be working on the last frames, and destroying objects in use is not
    // allowed.
    if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
    if (vulkan_backend_) ImGui_ImplVulkan_Shutdown();
    if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
    vulkan_backend_ = false;
    glfw_backend_ = false;
    // Before the device goes: the swap chain's images, fences and semaphores are destroyed through
    // device_, and the surface through instance_.
    destroy_swap_chain();
    destroy_device();
  }

 private:
  ErrorText create_device() {
    if (glfwVulkanSupported() == GLFW_FALSE) return "no Vulkan loader or driver was found";
    std::uint32_t extension_count = 0;
    // The array belongs to GLFW and must not be freed here.
    const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&extension_count);
    if (glfw_extensions == nullptr) return "the window system has no Vulkan surface extension";

    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Tavrin";
    // A Vulkan 1.0 implementation refuses a higher version with VK_ERROR_INCOMPATIBLE_DRIVER.
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo create = {};
    create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create.pApplicationInfo = &app;
    create.enabledExtensionCount = extension_count;
    create.ppEnabledExtensionNames = glfw_extensions;
    if (VkResult r = vkCreateInstance(&create, nullptr, &instance_); r != VK_SUCCESS) {
      // Back to null, here and after the other failed creations below, because destroy_device()
      // takes a handle that is not null for one it must destroy.
      instance_ = VK_NULL_HANDLE;
      return failed("vkCreateInstance", r);
    }
    // The surface comes before the choice of device, since a queue family is judged by whether it
    // can present to this very surface.
    if (VkResult r = glfwCreateWindowSurface(instance_, window_, nullptr, &surface_); r != VK_SUCCESS) {
      surface_ = VK_NULL_HANDLE;
      return failed("glfwCreateWindowSurface", r);
    }
    if (auto error = pick_device()) return error;

    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queue = {};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = queue_family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // pick_device() has checked that the chosen device has this extension; without it
    // vkCreateDevice would fail.
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device = {};
    device.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue;
    device.enabledExtensionCount = 1;
    device.ppEnabledExtensionNames = device_extensions;
    if (VkResult r = vkCreateDevice(physical_device_, &device, nullptr, &device_); r != VK_SUCCESS) {
      device_ = VK_NULL_HANDLE;
      return failed("vkCreateDevice", r);
    }
    // The queue belongs to the device and goes with it, so nothing destroys it separately.
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

    // One combined image sampler: the font atlas.
    VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo pool = {};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // ImGui's backend frees its descriptor set singly, which Vulkan allows only for a pool with
    // this flag. With room for one set, upload_fonts() relies on the old set being freed before
    // the new one is allocated; drawing further textures would need a larger pool.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &descriptor_pool_); r != VK_SUCCESS) {
      descriptor_pool_ = VK_NULL_HANDLE;
      return failed("vkCreateDescriptorPool", r);
    }
    return std::nullopt;
  }

  // A device with a graphics queue that can present to the window and has the
  // swap-chain extension; a discrete one first.
  ErrorText pick_device() {
    std::uint32_t count = 0;
    if (VkResult r = vkEnumeratePhysicalDevices(instance_, &count, nullptr); r != VK_SUCCESS) {
      return failed("vkEnumeratePhysicalDevices", r);
    }
    std::vector<VkPhysicalDevice> devices(count);
    // Only negative results fail here: VK_INCOMPLETE is positive and means that a device appeared
    // between the two calls. The ones already listed will do, and count now holds how many were
    // written.
    if (VkResult r = vkEnumeratePhysicalDevices(instance_, &count, devices.data()); r < 0) {
      return failed("vkEnumeratePhysicalDevices", r);
    }
    devices.resize(count);
    if (devices.empty()) return "no Vulkan device";

    bool found = false;
    // Two passes over the same list. With an integrated device first and a discrete one second,
    // the first pass skips the former and takes the latter. If no discrete device qualifies, the
    // second pass takes the first device of whatever type that does.
    for (const bool want_discrete : {true, false}) {
      for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        const bool discrete = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        if (want_discrete && !discrete) continue;
        if (!has_swap_chain_extension(candidate)) continue;
        if (auto family = presenting_queue_family(candidate)) {
          physical_device_ = candidate;
          queue_family_ = *family;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) return "no Vulkan device can draw into this window";

    // In order of preference. If the surface offers none of these, ImGui's helper falls back on
    // the first format that it does offer, which is why an empty list is turned away below.
    const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
    std::uint32_t format_count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &format_count, nullptr);
    if (format_count == 0) return "the window's surface offers no pixel format";
    // swap_ now holds the same handle as surface_. Until swap_chain_made_ is set, destroy_device()
    // is the one that destroys it.
    swap_.Surface = surface_;
    swap_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(
        physical_device_, surface_, formats, IM_ARRAYSIZE(formats), VK_COLORSPACE_SRGB_NONLINEAR_KHR);
    // FIFO waits for the display's refresh: the vertical sync that every driver has.
    const VkPresentModeKHR modes[] = {VK_PRESENT_MODE_FIFO_KHR};
    swap_.PresentMode = ImGui_ImplVulkanH_SelectPresentMode(physical_device_, surface_, modes, 1);
    // ImGui's helper answers 2 for FIFO.
    min_image_count_ = static_cast<std::uint32_t>(
        ImGui_ImplVulkanH_GetMinImageCountFromPresentMode(swap_.PresentMode));
    return std::nullopt;
  }

  static bool has_swap_chain_extension(VkPhysicalDevice device) {
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) {
      return false;
    }
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) < 0) {
      return false;
    }
    for (std::uint32_t i = 0; i < count && i < extensions.size(); ++i) {
      // The string_view makes this compare characters; two plain char pointers would be compared
      // by address.
      if (std::string_view(extensions[i].extensionName) == VK_KHR_SWAPCHAIN_EXTENSION_NAME) {
        return true;
      }
    }
    return false;
  }

  // One family has to both draw and present, because the renderer submits and presents on a single
  // queue. If family 0 only computes, family 1 draws but cannot present and family 2 does both,
  // the answer is 2. A family whose query fails counts as unable to present.
  std::optional<std::uint32_t> presenting_queue_family(VkPhysicalDevice device) const {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
      VkBool32 presents = VK_FALSE;
      if (vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface_, &presents) != VK_SUCCESS) continue;
      if (presents == VK_TRUE) return i;
    }
    return std::nullopt;
  }

  ErrorText create_swap_chain() {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    VkSurfaceCapabilitiesKHR caps;
    // The values are not read. The call is made for its result, so that a surface that cannot be
    // queried gives an error text before the helper runs.
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &caps);
        r != VK_SUCCESS) {
      return failed("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
    }
    // ImGui's helper below does not report its failures (it runs before the
    // backend exists), so what it builds is checked afterwards.
    ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_device_, device_, &swap_,
                                           queue_family_, nullptr, width, height, min_image_count_);
    // Set before the checks, so that close() also destroys a chain that was only partly built.
    swap_chain_made_ = true;
    if (swap_.Swapchain == VK_NULL_HANDLE || swap_.ImageCount < min_image_count_ ||
        swap_.RenderPass == VK_NULL_HANDLE) {
      return "the swap chain could not be made";
    }
    return std::nullopt;
  }

  ErrorText draw(ImDrawData* draw_data) {
    // Semaphores go by their own counter, not by image: one must be handed to the acquire call
    // before the image's index is known.
    VkSemaphore acquired = swap_.FrameSemaphores[swap_.SemaphoreIndex].ImageAcquiredSemaphore;
    VkSemaphore rendered = swap_.FrameSemaphores[swap_.SemaphoreIndex].RenderCompleteSemaphore;
    VkResult r = vkAcquireNextImageKHR(device_, swap_.Swapchain, UINT64_MAX, acquired,
                                       VK_NULL_HANDLE, &swap_.FrameIndex);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
      // An outdated chain is no error. This frame is dropped, and the next render() rebuilds
      // before it draws.
      rebuild_ = true;
      skip_present_ = true;
      return std::nullopt;
    }
    if (r != VK_SUCCESS) return failed("vkAcquireNextImageKHR", r);
    skip_present_ = false;

    ImGui_ImplVulkanH_Frame* frame = &swap_.Frames[swap_.FrameIndex];
    // Frames go by image index, so this waits until the GPU has finished the last submission that
    // used this image's command buffer. ImGui's helper creates the fences signalled, so the first
    // wait on each returns at once.
    if (r = vkWaitForFences(device_, 1, &frame->Fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
      return failed("vkWaitForFences", r);
    }
    // Reset only now that an image is in hand and a submission will follow. A fence reset without
    // a submission would never be signalled, and the next wait on it has no timeout.
    if (r = vkResetFences(device_, 1, &frame->Fence); r != VK_SUCCESS) return failed("vkResetFences", r);
    if (r = vkResetCommandPool(device_, frame->CommandPool, 0); r != VK_SUCCESS) {
      return failed("vkResetCommandPool", r);
    }
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (r = vkBeginCommandBuffer(frame->CommandBuffer, &begin); r != VK_SUCCESS) {
      return failed("vkBeginCommandBuffer", r);
    }
    VkRenderPassBeginInfo pass = {};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = swap_.RenderPass;
    pass.framebuffer = frame->Framebuffer;
    pass.renderArea.extent.width = static_cast<std::uint32_t>(swap_.Width);
    pass.renderArea.extent.height = static_cast<std::uint32_t>(swap_.Height);
    pass.clearValueCount = 1;
    pass.pClearValues = &swap_.ClearValue;
    vkCmdBeginRenderPass(frame->CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(draw_data, frame->CommandBuffer);
    vkCmdEndRenderPass(frame->CommandBuffer);
    if (r = vkEndCommandBuffer(frame->CommandBuffer); r != VK_SUCCESS) {
      return failed("vkEndCommandBuffer", r);
    }
    // Only the writing of colour waits for the acquired image; earlier pipeline stages may start
    // before it is ready.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame->CommandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &rendered;
    // The fence ties this submission to the wait at the top of the next draw() that gets the same
    // image.
    if (r = vkQueueSubmit(queue_, 1, &submit, frame->Fence); r != VK_SUCCESS) {
      return failed("vkQueueSubmit", r);
    }
    return std::nullopt;
  }

  // Queues the image that draw() submitted, to be shown once its semaphore is signalled. It must
  // run before the semaphore index moves on, since both methods look up the same entry.
  ErrorText present() {
    if (skip_present_) return std::nullopt;
    VkSemaphore rendered = swap_.FrameSemaphores[swap_.SemaphoreIndex].RenderCompleteSemaphore;
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &rendered;
    info.swapchainCount = 1;
    info.pSwapchains = &swap_.Swapchain;
    info.pImageIndices = &swap_.FrameIndex;
    const VkResult r = vkQueuePresentKHR(queue_, &info);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
      rebuild_ = true;
    } else if (r != VK_SUCCESS) {
      return failed("vkQueuePresentKHR", r);
    }
    // Goes round the semaphore pairs: with 3 images 0, 1, 2, then 0 again. It also advances when
    // the chain was found outdated.
    swap_.SemaphoreIndex = (swap_.SemaphoreIndex + 1) % swap_.ImageCount;
    return std::nullopt;
  }

  void destroy_swap_chain() {
    if (swap_chain_made_) {
      vkDeviceWaitIdle(device_);
      // Also destroys the surface that swap_ was given.
      ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &swap_, nullptr);
      // Cleared so that destroy_device() does not destroy the surface a second time.
      surface_ = VK_NULL_HANDLE;
      swap_chain_made_ = false;
    }
    // A fresh value drops the old handles, so that a repeated close() finds nothing left to
    // destroy.
    swap_ = ImGui_ImplVulkanH_Window();
  }

  // Children go before their parents: the pool before the device, the surface and device before
  // the instance. The handles are nulled afterwards so that a second call does nothing.
  void destroy_device() {
    if (descriptor_pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
    if (device_ != VK_NULL_HANDLE) vkDestroyDevice(device_, nullptr);
    if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
    descriptor_pool_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
    surface_ = VK_NULL_HANDLE;
    instance_ = VK_NULL_HANDLE;
  }

  GLFWwindow* window_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  // Owned here until the swap chain is made, then destroyed along with swap_.
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  // Means something only once pick_device() has succeeded; 0 is itself a valid family.
  std::uint32_t queue_family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  ImGui_ImplVulkanH_Window swap_;
  std::uint32_t min_image_count_ = 2;
  bool swap_chain_made_ = false;
  bool glfw_backend_ = false;
  bool vulkan_backend_ = false;
  // Set by draw() or present(), cleared by render() after the rebuild.
  bool rebuild_ = false;
  // Carries word from draw() to present() within one render() that no image was submitted.
  bool skip_present_ = false;
};

}  // namespace

// The extern declaration in renderer.h gives this external linkage, which a const at namespace
// scope would otherwise lack.
const char kModernRendererLabel[] = "vulkan";

// Makes no Vulkan call yet; that starts with open_device().
std::unique_ptr<Renderer> make_modern_renderer() { return std::make_unique<VulkanRenderer>(); }

}  // namespace tavrin
