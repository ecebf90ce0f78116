# make run   - installs what is missing, builds, starts the app
# make test  - the same set-up, then every test
# make build - installs what is missing and builds build/quorvantis
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-cpp test-web test-e2e bench install clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: the window needs one. Without a display, run: build/quorvantis --serve"; \
	fi
	@$(BUILD_DIR)/quorvantis || { code=$$?; \
	  echo "The window did not start (exit $$code). To use Quorvantis in a browser, run: build/quorvantis --serve"; \
	  exit $$code; }

test: build
	@$(MAKE) --no-print-directory test-cpp test-web test-e2e

test-cpp:
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-web:
	@cd web && npm run --silent typecheck && npm test --silent

test-e2e:
	@cd tests/e2e && QUORVANTIS_BIN=$(abspath $(BUILD_DIR))/quorvantis QUORVANTIS_BUILD_DIR=$(abspath $(BUILD_DIR)) npm test --silent

bench: build
	@bash bench/run-all

# Installs the program and registers it as the handler of quorvantis:// links.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@command -v update-desktop-database >/dev/null && update-desktop-database $(PREFIX)/share/applications || true
	@command -v xdg-mime >/dev/null && xdg-mime default quorvantis.desktop x-scheme-handler/quorvantis || true

clean:
	rm -rf $(BUILD_DIR)
