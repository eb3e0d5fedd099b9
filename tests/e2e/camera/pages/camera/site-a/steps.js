// This case's steps (media_steps.js): the devices, then the camera alone, twice.
const STEPS = [
  ["devices", devices],
  ["first_camera", () => ask({ video: true })],
  ["second_camera", () => ask({ video: true })],
];
