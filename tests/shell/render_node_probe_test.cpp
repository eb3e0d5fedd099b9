// The probe against a made-up machine: device and class folders laid out as the kernel shows them.

#include "shell/render_node_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace talvane::shell {
namespace {

namespace fs = std::filesystem;

class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "render-node-probe.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_folders.devices = (m_root / "dev/dri").string();
        m_folders.device_classes = (m_root / "sys/class/drm").string();
        fs::create_directories(m_folders.devices);
        fs::create_directories(m_folders.device_classes);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A device node (a plain file here) and, when driver is not empty, its class entry whose
    // device/driver link names the driver's folder, as sysfs does.
    void add_node(const std::string& name, const std::string& driver) {
        std::ofstream(fs::path(m_folders.devices) / name).put('\0');
        if (driver.empty()) {
            return;
        }
        const fs::path device = m_root / "sys/devices/pci0000:00" / name;
        fs::create_directories(device);
        fs::create_directories(m_root / "sys/bus/pci/drivers" / driver);
        fs::create_directory_symlink(m_root / "sys/bus/pci/drivers" / driver, device / "driver");
        fs::create_directories(fs::path(m_folders.device_classes) / name);
        fs::create_directory_symlink(device, fs::path(m_folders.device_classes) / name / "device");
    }

    fs::path m_root;
    GraphicsFolders m_folders;
};

TEST_F(FakeMachine, lists_each_render_node_with_its_driver_and_ignores_other_nodes) {
    add_node("card0", "i915");
    add_node("renderD129", "evdi");
    add_node("renderD128", "i915");
    add_node("renderD130", "");  // no class entry: the driver is unknown
    const GraphicsFacts facts = probe_graphics(m_folders, nullptr);
    EXPECT_EQ(facts.render_node_drivers, (std::vector<std::string>{"i915", "evdi", ""}));
    EXPECT_EQ(facts.libgl_always_software, "");
}

TEST_F(FakeMachine, without_a_device_folder_has_no_render_node) {
    fs::remove_all(m_folders.devices);
    const GraphicsFacts facts = probe_graphics(m_folders, "1");
    EXPECT_TRUE(facts.render_node_drivers.empty());
    EXPECT_EQ(facts.libgl_always_software, "1");
    EXPECT_EQ(rendering_for(facts), Rendering::software);
}

TEST_F(FakeMachine, a_graphics_processor_keeps_the_engine_default) {
    add_node("renderD128", "amdgpu");
    EXPECT_EQ(rendering_for(probe_graphics(m_folders, nullptr)), Rendering::graphics_processor);
}

}  // namespace
}  // namespace talvane::shell
