declare module "lamejs" {
  const lamejs: unknown;
  export default lamejs;
}
declare module "lamejs/src/js/BitStream.js" {
  const value: unknown;
  export default value;
}
declare module "lamejs/src/js/Lame.js" {
  const value: unknown;
  export default value;
}
declare module "lamejs/src/js/MPEGMode.js" {
  const value: unknown;
  export default value;
}
