// This case's steps (media_steps.js): the devices, then the microphone, then both together, twice.
const STEPS = [
  ["devices", devices],
  ["microphone", () => ask({ audio: true })],
  ["first_both", () => ask({ audio: true, video: true })],
  ["second_both", () => ask({ audio: true, video: true })],
];
