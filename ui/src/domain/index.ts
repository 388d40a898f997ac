// The trigger and configuration model.
export * from './cropArea';
export * from './gameConfig';
export * from './image';
export * from './jobRequest';
export * from './json';
export * from './kinds';
export * from './trigger';
export { cie94Distance, rgbToLab, type Lab } from './colour';
export * from './processingRegion';
export * from './enlarge';
export * from './regionDrag';
