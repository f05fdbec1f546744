// The stand-in offers part of the package's emitter, under the package's own types.
export { EventEmitter } from 'events';
