'use strict';
// The provider presets and configuration rules are the page's own script, loaded here as it is
// (not copied) so that the page and the service agree on every preset and address. In the source
// tree it sits in frontend/; an installed layout ships it beside the control service's resources.
const { requireFrontendFile } = require('../util/frontend-file');

module.exports = requireFrontendFile('summary-providers.js', 'the provider presets');
